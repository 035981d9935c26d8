/*
 * Shows a message through the installed handler, or writes it to standard error and picks an
 * answer that declines where the buttons allow it.
 */
#include "platform/sys/message_box.h"

#include <cstdio>
#include <mutex>

#include "platform/sys/codepage.h"

namespace plat {
namespace {
std::mutex g_mutex;
MessageBoxHandler g_handler;

int DefaultAnswer(unsigned type) {
  // The low four bits hold the button set: 0x24 (question icon, yes/no) gives 4, so kIdNo.
  switch (type & 0xF) {
    case kMbYesNo:
    case kMbYesNoCancel: return kIdNo;
    case kMbOkCancel: return kIdCancel;
    default: return kIdOk;
  }
}
}  // namespace

int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
  MessageBoxHandler handler;
  {
    // The handler is copied under the lock and called outside it, so it may itself call MessageBox
    // or SetMessageBoxHandler without deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  if (handler) return handler(text, caption, type);
  std::string u = Cp932ToUtf8(caption) + ": " + Cp932ToUtf8(text) + "\n";
  std::fwrite(u.data(), 1, u.size(), stderr);
  return DefaultAnswer(type);
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}

}  // namespace plat
