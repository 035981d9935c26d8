/*
 * Reads the receiver's network settings from an ini file and decides by its rules whether a
 * proposed abstract and transfer syntax is accepted. Load takes the single values through the
 * profile reader, then walks the file itself to fill one map for each of the two rule sections.
 * Negotiate picks the caller's rule from the first map and looks up the presentation names it
 * lists in the second. Until Load has run, both maps are empty and Negotiate answers 2.
 */
#include "receiver/dicomnet/AssociationSettings.h"

#include <algorithm>
#include <cstdio>

#include "platform/sys/file_system.h"
#include "platform/sys/path_boundary.h"
#include "platform/sys/profile.h"
#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/TextHelper.h"

namespace dicomnet {
namespace {

constexpr size_t kValueBuffer = 1024;  // 1,023 characters and the ending zero
constexpr int kLineBuffer = 1024;

// Leaves out untouched when the key is missing or empty, which is how the defaults set before Load
// survive.
bool ReadValue(const char* section, const char* key, const std::string& path, std::string* out) {
  std::string v = plat::GetPrivateProfileString(section, key, "", kValueBuffer, path);
  if (v.empty()) return false;
  *out = v;
  return true;
}

// A text that is present but holds no number, such as "none", replaces the default with 0, since
// ParseNumber has no failure result.
void ReadNumber(const char* key, const std::string& path, int32_t* out) {
  std::string v;
  if (ReadValue("UserInfo", key, path, &v)) *out = AssociationSettings::ParseNumber(v);
}

// The map yields its keys in ascending byte order, so a broad pattern can hide a narrow one: "*"
// sorts before "1.2.840.*" and is taken first.
bool MatchRules(const std::map<std::string, std::vector<std::string>>& rules, const std::string& text,
                std::vector<std::string>* tokens) {
  for (const auto& [key, list] : rules) {
    if (AssociationSettings::MatchPattern(text, key)) {
      *tokens = list;
      return true;
    }
  }
  return false;
}

}  // namespace

AssociationSettings::AssociationSettings()
    : ImplementationClass(kDefaultImplementationClassUid), ImplementationVersion(kDefaultImplementationVersion) {}

int32_t AssociationSettings::ParseNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  int base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '0') {
    base = 8;
  }
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      break;
    }
    // A digit too large for the base ends the number: "08" counts as octal and gives 0, while
    // "12a" is decimal and gives 12.
    if (d >= base) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFull) value = 0xFFFFFFFFull;  // saturates, as the unsigned reader does
  }
  // 4294967295 comes back as -1. AnnouncedPduLength relies on that sign to recognise values of
  // 2^31 or more.
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

bool AssociationSettings::MatchPattern(const std::string& text, const std::string& pattern) {
  std::vector<std::string> alternatives;
  Split(pattern, ";", alternatives, false);
  for (std::string& p : alternatives) {
    // An empty alternative, as a doubled ";" can leave, is passed over and not tried as a pattern.
    if (p.empty()) continue;
    if (plat::MatchWildcard(text, p)) return true;
  }
  return false;
}

bool AssociationSettings::Load(const std::string& path) {
  ReadNumber("PduMaximumLength", path, &PduMaximumLength);
  ReadNumber("DataMaximumLength", path, &DataMaximumLength);
  ReadNumber("SendMaximumLength", path, &SendMaximumLength);
  ReadNumber("RecvMaximumLength", path, &RecvMaximumLength);
  ReadValue("UserInfo", "ImplementationClass", path, &ImplementationClass);
  ReadValue("UserInfo", "ImplementationVersion", path, &ImplementationVersion);
  ReadValue("UserInfo", "FileExt", path, &FileExt);
  ReadValue("UserInfo", "StoreFolder", path, &StoreFolder);
  ReadValue("UserInfo", "LogFolder", path, &LogFolder);
  ReadValue("UserInfo", "Host", path, &Host);
  ReadNumber("PortNo", path, &PortNo);
  ReadValue("UserInfo", "CallerAE", path, &CallerAE);
  ReadValue("UserInfo", "CalledAE", path, &CalledAE);
  ReadValue("Converter", "ColumnHeader", path, &ColumnHeader);

  std::string sys = plat::ToSystemPath(path);
  // fopen would stop at an embedded zero byte and open a different, shorter path.
  if (path.find('\0') != std::string::npos) return false;
  std::FILE* f = std::fopen(sys.c_str(), "re");
  if (f == nullptr) return false;
  enum { kNone, kImplementation, kPresentation, kOther } section = kNone;
  char buffer[kLineBuffer];
  // A longer line comes in several chunks, each read as a line of its own.
  while (std::fgets(buffer, sizeof buffer, f) != nullptr) {
    std::string line(buffer);
    // fgets keeps the newline, so the test for a closing bracket below counts on Trim having
    // removed it.
    Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      if (line == "[Implementation]") {
        section = kImplementation;
      } else if (line == "[Presentation]") {
        section = kPresentation;
      } else {
        section = kOther;
      }
      continue;
    }
    // Lines before the first header and those of other sections are not rules.
    if (section != kImplementation && section != kPresentation) continue;
    std::vector<std::string> tokens;
    Split(line, "/", tokens, false);
    for (std::string& t : tokens) Trim(t);
    auto& rules = section == kImplementation ? implementationRules : presentationRules;
    rules.emplace(tokens[0], tokens);  // the first line of a key wins
  }
  std::fclose(f);
  return true;
}

bool AssociationSettings::MatchImplementation(const std::string& uid, std::vector<std::string>* tokens) const {
  return MatchRules(implementationRules, uid, tokens);
}

bool AssociationSettings::MatchPresentation(const std::string& name, std::vector<std::string>* tokens) const {
  return MatchRules(presentationRules, name, tokens);
}

int AssociationSettings::Negotiate(const std::string& uid, const std::string& abstractSyntax,
                                   const std::string& transferSyntax, std::string* presentationName,
                                   std::string* converter) const {
  presentationName->clear();
  std::vector<std::string> rule;
  if (!MatchImplementation(uid, &rule)) return 2;
  // A rule made of its key alone names no presentation, so nothing can be admitted.
  if (rule.size() < 2) return 3;
  int best = 3;
  for (size_t i = 1; i < rule.size(); ++i) {
    int d = 3;
    std::vector<std::string> p;
    if (MatchPresentation(rule[i], &p)) {
      // A short rule's missing tokens count as empty texts.
      p.resize(4);
      if (p[1] == abstractSyntax) {
        d = 4;
        if (p[2] == transferSyntax) {
          *presentationName = p[0];
          *converter = p[3];
          d = 0;
        }
      }
    }
    // The result moves only from 3 towards 4 or 0, and 0 is final: presentations giving 3, 4, 0, 4
    // end as 0. A second full match leaves the 0 but has already overwritten name and converter
    // above.
    if (best != 0 && (d == 0 || d > best)) best = d;
  }
  return best;
}

uint32_t AssociationSettings::AnnouncedPduLength() const {
  // Tested before the cast, because -1 would turn into 4294967295 and be cut to kLargestPduLength
  // instead of giving 16384.
  if (PduMaximumLength < 0) return 16384u;
  return std::min(static_cast<uint32_t>(PduMaximumLength), kLargestPduLength);
}

int32_t AssociationSettings::ReceiveChunk() const {
  // A setting of 0, which is also what a text without a number gives, lies outside the range and
  // yields 4096.
  return RecvMaximumLength >= 1 && RecvMaximumLength <= 1048576 ? RecvMaximumLength : 4096;
}

}  // namespace dicomnet
