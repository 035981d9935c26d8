// larkspan-cli install --install DIR --data DIR [--package FILE] [--desktop DIR]
//   [--answer yes|no|ok|cancel]... [--processes NAME,...] [--system MAJOR.MINOR,ARCH]
//
// Runs the installer's system check and install sequence (the dialog's own
// code) once. Every message box is printed as
//   message <error|question|warning|information|none> <ok|okcancel|yesno> <text>
// (UTF-8, newlines as \n) and takes the next --answer; boxes with only an OK
// button answer ok by themselves. Exit 0 when the installation completed,
// 1 when it stopped, 2 on bad arguments, 3 when a question found no answer.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installer/setup/SetupSequence.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file_system.h"
#include "platform/sys/message_box.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/system_info.h"

namespace {

// These are the process exit codes. kExitStopped covers a failed system check as well as an
// install sequence that did not complete.
constexpr int kExitDone = 0, kExitStopped = 1, kExitUsage = 2, kExitNoAnswer = 3;

// Thrown by the message box handler to leave the installer from inside a question. It passes up
// through the install sequence to main, which prints why and exits with code.
struct Stop {
  int code;
  std::string why;
};

void Usage(const std::string& why) {
  std::fprintf(stderr, "larkspan-cli: %s\n", why.c_str());
  std::fprintf(stderr,
               "usage: larkspan-cli install --install DIR --data DIR [--package FILE] [--desktop DIR]\n"
               "         [--answer yes|no|ok|cancel]... [--processes NAME,...] [--system MAJOR.MINOR,ARCH]\n");
}

// Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part. The
// result therefore has at least one entry, which the --system branch relies on when it reads
// parts[0].
std::vector<std::string> SplitCommas(const std::string& s) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = s.find(',', start);
    // Without a further comma the count is npos minus start, which substr cuts down to the rest of
    // the text.
    parts.push_back(s.substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// Names match by exact case. A plain number is accepted as well if it fits 16 bits: "9" gives 9,
// "70000" passes the length test but exceeds 65535 and gives nullopt.
std::optional<uint16_t> ArchitectureNamed(const std::string& name) {
  if (name == "AMD64") return plat::kProcessorArchitectureAmd64;
  if (name == "x86" || name == "INTEL") return plat::kProcessorArchitectureIntel;
  if (name == "ARM") return plat::kProcessorArchitectureArm;
  if (name == "ARM64") return plat::kProcessorArchitectureArm64;
  if (name == "IA64") return plat::kProcessorArchitectureIa64;
  // The digit and length tests come first so that stoul cannot throw on this text.
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() <= 5) {
    unsigned long v = std::stoul(name);
    if (v <= 0xFFFF) return static_cast<uint16_t>(v);
  }
  return std::nullopt;
}

// Lets the command line replace single facts about the machine. Each override answers from its
// optional when that is set and otherwise asks the base class, so options that were not given
// leave the real system's answer in place.
class CliEnvironment : public larkspan::SystemSetupEnvironment {
 public:
  // Set but empty differs from not set: an empty list reports no running process, while an absent
  // one asks the system.
  std::optional<std::vector<std::string>> processes;
  std::optional<std::pair<uint32_t, uint32_t>> version;
  std::optional<uint16_t> architecture;
  std::optional<std::string> desktop;  // Windows form
  std::optional<std::string> package;  // Windows form

  bool ListProcessNames(std::vector<std::string>* names) override {
    if (!processes) return SystemSetupEnvironment::ListProcessNames(names);
    *names = *processes;
    return true;
  }
  void GetSystemVersion(uint32_t* major, uint32_t* minor) override {
    if (!version) return SystemSetupEnvironment::GetSystemVersion(major, minor);
    *major = version->first;
    *minor = version->second;
  }
  uint16_t GetNativeProcessorArchitecture() override {
    return architecture ? *architecture : SystemSetupEnvironment::GetNativeProcessorArchitecture();
  }
  bool GetDesktopFolder(std::string* folder) override {
    if (!desktop) return SystemSetupEnvironment::GetDesktopFolder(folder);
    // As the desktop folder is asked for: made when missing.
    if (plat::GetEntryKind(*desktop) == plat::EntryKind::kNone) plat::CreateFolderTree(*desktop);
    // Asked again after the creation attempt, so a folder that could not be made, or a file
    // standing at that path, both end as false and leave the output untouched.
    if (plat::GetEntryKind(*desktop) != plat::EntryKind::kFolder) return false;
    *folder = *desktop;
    return true;
  }
  std::string GetPackagePath() override { return package ? *package : SystemSetupEnvironment::GetPackagePath(); }
};

// The type word carries the icon in bits 4 to 7 and the buttons in bits 0 to 3; 0x24 splits into
// 0x20 here and 0x4 in ButtonsName.
const char* IconName(unsigned type) {
  switch (type & 0xF0) {
    case plat::kMbIconError: return "error";
    case plat::kMbIconQuestion: return "question";
    case plat::kMbIconWarning: return "warning";
    case plat::kMbIconInformation: return "information";
    default: return "none";
  }
}

const char* ButtonsName(unsigned type) {
  switch (type & 0xF) {
    case plat::kMbOk: return "ok";
    case plat::kMbOkCancel: return "okcancel";
    case plat::kMbYesNo: return "yesno";
    case plat::kMbYesNoCancel: return "yesnocancel";
    default: return "other";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] != "install") {
    Usage(args.empty() ? "no command" : "unknown command " + args[0]);
    return kExitUsage;
  }
  CliEnvironment env;
  std::optional<std::string> install, data;
  std::deque<std::string> answers;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option takes a value, so this test can precede the name test. An unknown option in
    // last place is therefore reported as lacking its value.
    if (i + 1 >= args.size()) {
      Usage("missing value after " + a);
      return kExitUsage;
    }
    const std::string v = args[++i];
    if (a == "--install") {
      install = plat::FromSystemPath(v);
    } else if (a == "--data") {
      data = plat::FromSystemPath(v);
    } else if (a == "--package") {
      env.package = plat::FromSystemPath(v);
    } else if (a == "--desktop") {
      env.desktop = plat::FromSystemPath(v);
    } else if (a == "--answer") {
      // Only the word is checked here. Whether it fits the buttons is known when the message box
      // appears, and the handler tests that.
      if (v != "yes" && v != "no" && v != "ok" && v != "cancel") {
        Usage("answer must be yes, no, ok or cancel: " + v);
        return kExitUsage;
      }
      answers.push_back(v);
    } else if (a == "--processes") {
      std::vector<std::string> names;
      // Empty names are dropped, so "a,,b" gives two processes and "," gives an empty list that
      // still counts as set.
      for (const auto& n : SplitCommas(v))
        if (!n.empty()) names.push_back(plat::Utf8ToCp932(n));
      env.processes = names;
    } else if (a == "--system") {
      std::vector<std::string> parts = SplitCommas(v);
      size_t dot = parts[0].find('.');
      // The architecture is required: any number of parts other than two leaves arch empty and the
      // option is refused.
      std::optional<uint16_t> arch = parts.size() == 2 ? ArchitectureNamed(parts[1]) : std::nullopt;
      const std::string majorText = parts[0].substr(0, dot);
      // A version without a dot gets an empty minor text, which number refuses, so "10,AMD64" is
      // an error and "10.0,AMD64" gives 10 and 0. In "6.1.2,x86" the minor text is "1.2", and its
      // dot is refused too.
      const std::string minorText = dot == std::string::npos ? "" : parts[0].substr(dot + 1);
      auto number = [](const std::string& s) {
        // Nine digits reach at most 999999999, which fits 32 bits, so the conversions below
        // neither throw nor lose digits.
        return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string::npos;
      };
      if (!arch || !number(majorText) || !number(minorText)) {
        Usage("--system wants MAJOR.MINOR,ARCH (ARCH: AMD64, x86, ARM, ARM64, IA64 or a number): " + v);
        return kExitUsage;
      }
      env.version = std::make_pair(static_cast<uint32_t>(std::stoul(majorText)),
                                   static_cast<uint32_t>(std::stoul(minorText)));
      env.architecture = *arch;
    } else {
      Usage("unknown option " + a);
      return kExitUsage;
    }
  }
  if (!install || !data) {
    Usage("--install and --data are required");
    return kExitUsage;
  }

  // The handler holds a reference to the local answers queue, so it must be taken out again before
  // main returns.
  plat::SetMessageBoxHandler([&answers](const std::string& message, const std::string&, unsigned type) -> int {
    std::string t = plat::Cp932ToUtf8(message);
    std::string shown;
    // A newline becomes a backslash and an n, which keeps each message on one output line.
    for (char c : t) shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("message %s %s %s\n", IconName(type), ButtonsName(type), shown.c_str());
    std::fflush(stdout);
    const unsigned buttons = type & 0xF;
    // Returns before the queue is looked at, so a box with only an OK button uses up no answer.
    if (buttons == plat::kMbOk) return plat::kIdOk;
    if (answers.empty()) throw Stop{kExitNoAnswer, "no answer left for this message"};
    std::string a = answers.front();
    // Removed before the fit is tested, so an answer that does not fit is not counted among the
    // unused ones at the end.
    answers.pop_front();
    if (buttons == plat::kMbOkCancel && a == "ok") return plat::kIdOk;
    if (buttons == plat::kMbOkCancel && a == "cancel") return plat::kIdCancel;
    if (buttons == plat::kMbYesNo && a == "yes") return plat::kIdYes;
    if (buttons == plat::kMbYesNo && a == "no") return plat::kIdNo;
    throw Stop{kExitUsage, "answer " + a + " does not fit a " + ButtonsName(type) + " message"};
  });

  int code;
  try {
    // The check can show message boxes of its own, which take answers ahead of those of the
    // install sequence. When it fails, the sequence is not started.
    if (!larkspan::CheckSystem(env)) {
      code = kExitStopped;
    } else {
      // Starts from the installer's defaults and replaces just the two folders; the other fields
      // keep their default values.
      larkspan::SetupFields fields = larkspan::DefaultFields(env);
      fields.installFolder = *install;
      fields.dataFolder = *data;
      code = larkspan::RunInstallSequence(env, fields) == larkspan::InstallResult::kCompleted ? kExitDone
                                                                                               : kExitStopped;
    }
  } catch (const Stop& s) {
    std::fprintf(stderr, "larkspan-cli: %s\n", s.why.c_str());
    code = s.code;
  }
  // Reached after a Stop as well, since the exception was caught above.
  plat::SetMessageBoxHandler(nullptr);
  // Leftover answers are only reported; the exit code stays what the run gave.
  if (!answers.empty()) std::fprintf(stderr, "larkspan-cli: %zu answer(s) not used\n", answers.size());
  return code;
}
