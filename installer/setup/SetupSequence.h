// The setup dialog's work without the window: the system check at start
// and the install sequence of the "インストール" button. Message boxes go
// through plat::MessageBox (the window layer shows them; larkspan-cli and
// the tests answer them from a script).
#pragma once
#include <string>

#include "installer/setup/SetupEnvironment.h"

namespace larkspan {

struct SetupFields {
  std::string installFolder;  // I, CP932, as entered
  std::string dataFolder;     // D, CP932, as entered
  int shortcut = 1;           // the hidden check box keeps it at 1
};

// Windows older than 6.1 and machines other than AMD64 are refused with
// their message; true when the setup may go on.
bool CheckSystem(ISetupEnvironment& env);

// The folders the dialog proposes: the home folder + "\Quintara" and
// + "\Quintara\Data" (a user cannot write the root of a Linux system, where
// "C:\Quintara" would lead).
SetupFields DefaultFields(ISetupEnvironment& env);

enum class InstallResult {
  kStopped,    // refused, declined or failed; the dialog stays open
  kCompleted,  // "インストールが終了しました。" was shown; the dialog ends
};

// One click on "インストール": the whole sequence from the start. What an
// earlier click made stays.
InstallResult RunInstallSequence(ISetupEnvironment& env, const SetupFields& fields);

}  // namespace larkspan
