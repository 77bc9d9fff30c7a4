// SPDX-License-Identifier: GPL-3.0-or-later
#include "WinMain.h"

#include "Exception.h"
#include "TApplication.h"
#include "Unit1.h"
#include "Unit2.h"

// Start-up and the message loop share one try block, so a throw in an earlier step skips the later
// ones.
int WinMain(HINSTANCE /*hInstance*/, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
            int /*nCmdShow*/) {
  try {
    Application->Initialize();
    // Form1's show handler calls Form2->Show(), so both forms must exist before it fires.
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  } catch (...) {
    Application->ShowException(Exception(""));
  }
  return 0;
}
