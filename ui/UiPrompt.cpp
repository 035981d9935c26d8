/*
 * Carries out the controller's prompts and document opening through the window layer's service and
 * turns its results into answers and a success flag.
 */
#include "ui/UiPrompt.h"

#include "core/DebugLog.h"
#include "platform/sys/message_box.h"
#include "platform/ui/service.h"

IUserPrompt::Answer UiUserPrompt::Ask(const std::string& text, Buttons buttons, Icon icon, Answer defaultAnswer) {
  unsigned type = buttons == kYesNo ? plat::kMbYesNo : plat::kMbOk;
  // Puts the default on the second button, so that Enter answers "No".
  if (buttons == kYesNo && defaultAnswer == kAnswerNo) type |= plat::kMbDefButton2;
  if (icon == kIconError) type |= plat::kMbIconError;
  if (icon == kIconWarning) type |= plat::kMbIconWarning;
  const int id = plat::ui::Ui().MessageBox(m_owner, text, "Quintara", type);
  // A box with only an OK button gives the same answer however it is closed; otherwise whatever is
  // not "Yes" counts as "No".
  if (buttons == kOk) return kAnswerOk;
  return id == plat::kIdYes ? kAnswerYes : kAnswerNo;
}

bool UiShell::OpenDocument(const std::string& path) {
  const bool ok = plat::ui::Ui().OpenDocument(path);
  if (!ok) DEBUG_LOG("[ERROR]", "UiShell::OpenDocument", "OpenDocument failed. [%s]", path.c_str());
  return ok;
}
