// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Removes the file at path; true when it is gone by this call. Thread: any.
bool DeleteFile(const std::string& path);

// The system's folder for temporary files: $TMPDIR when set and not empty, /tmp otherwise.
std::string TemporaryFolder();
