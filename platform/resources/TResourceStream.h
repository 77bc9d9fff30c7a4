// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TExclusiveFile;

// Stand-ins for the module handle and resource types: the program carries its resources
// compiled in (Qt's resource system), in one module.
enum class HINSTANCE : std::uintptr_t {};
inline constexpr HINSTANCE HInstance{};
inline constexpr int RT_RCDATA = 10;

// The bytes of one compiled-in resource. Raw data resources (RT_RCDATA) live at
// ":/rcdata/<Name>" (assets/CMakeLists.txt); the name is looked up ignoring case.
// Thread: any.
class TResourceStream {
 public:
  // Raises EResNotFound "Resource <name> not found" (the name as given) when the module
  // carries no resource of that name and type.
  TResourceStream(HINSTANCE instance, const std::string& name, int type);

  std::size_t Size() const { return bytes_.size(); }
  const std::uint8_t* Data() const { return bytes_.data(); }
  // Writes the whole resource to file; raises EWriteError "Stream write error" when fewer
  // bytes could be written.
  void SaveToFile(TExclusiveFile& file) const;

 private:
  std::vector<std::uint8_t> bytes_;
};
