// The network settings of the library and the rules by which proposed
// presentation contexts are accepted, read once from "Saltmere.ini".
//
// Section UserInfo holds the numbers and texts below (section Converter the
// column header), read through the profile engine: names in any case, a
// missing or empty value keeps its default, values of at most 1,023
// characters. Numbers are unsigned with the base taken from the text ("0x"
// hex, a leading "0" octal, else decimal), read up to the first character
// that does not fit; no number gives 0.
//
// Sections [Implementation] and [Presentation] (exactly so spelt) hold rule
// lines "key/token/token...", read in chunks of at most 1,023 characters,
// trimmed; ";" starts a comment. The first line of a key wins. Keys are
// wildcard patterns ("*", "?", letters in any case, ";" between
// alternatives), tried in ascending byte order of the keys.
//   Implementation: caller's implementation class UID pattern / presentation names...
//   Presentation:   presentation name pattern / abstract syntax / transfer syntax / converter
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dicomnet {

class AssociationSettings {
 public:
  AssociationSettings();

  // False when the file cannot be opened (the values then keep what they
  // had, the defaults for a missing file).
  bool Load(const std::string& path);

  // The tokens (key first) of the first rule, in key order, whose key
  // matches the text; false (out untouched) when none does.
  bool MatchImplementation(const std::string& implementationClassUid, std::vector<std::string>* tokens) const;
  bool MatchPresentation(const std::string& presentationName, std::vector<std::string>* tokens) const;

  // The result of one proposed abstract and transfer syntax for a caller:
  // 0 accepted (name and converter of the last accepting presentation of
  // the rule), 2 no implementation rule, 3 abstract syntax not admitted,
  // 4 abstract syntax admitted with other transfer syntaxes only. The name
  // is emptied first; the converter is written only on acceptance.
  int Negotiate(const std::string& implementationClassUid, const std::string& abstractSyntax,
                const std::string& transferSyntax, std::string* presentationName,
                std::string* converter) const;

  // A wildcard pattern with ";" between alternatives.
  static bool MatchPattern(const std::string& text, const std::string& pattern);
  // A number as the settings read it (automatic base, unsigned, saturated
  // at 2^32 - 1, the bits kept as a signed 32-bit value).
  static int32_t ParseNumber(const std::string& text);

  int32_t PduMaximumLength = 16384;
  int32_t DataMaximumLength = 4096;
  int32_t SendMaximumLength = 4096;
  int32_t RecvMaximumLength = 4096;
  std::string ImplementationClass;
  std::string ImplementationVersion;
  std::string FileExt = "dcm";
  std::string StoreFolder;
  std::string LogFolder;
  std::string Host = "localhost";
  int32_t PortNo = 7890;
  std::string CalledAE = "none";
  std::string CallerAE = "none";
  std::string ColumnHeader;

  // Key -> all tokens of its line (the key is token 0).
  std::map<std::string, std::vector<std::string>> implementationRules;
  std::map<std::string, std::vector<std::string>> presentationRules;

  // The maximum PDU length an association announces: 0 stays (no limit
  // announced), a value of 2^31 or more (negative here) becomes 16384, and
  // one above the longest PDU the reading path holds becomes that length.
  uint32_t AnnouncedPduLength() const;
  // The receive chunk of a connection: outside 1-1,048,576 it is 4096.
  int32_t ReceiveChunk() const;
};

}  // namespace dicomnet
