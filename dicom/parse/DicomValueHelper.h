// Helpers that turn the bytes of one DICOM element value into the program's
// values, and the code tables for the UIDs and code strings the program uses.
//
// A value is a view (pointer, length) into a loaded file buffer: not
// terminated, possibly padded with one trailing blank or NUL. A length of 0
// is an empty value, and so is the undefined length 0xFFFFFFFF with which the
// walk records a sequence (it counts no bytes). The helpers never keep the
// pointer and never read past pointer + length. Overloads taking a single `const char*` are for texts the
// program itself passes (NUL-terminated C strings).
//
// Texts are Shift-JIS (CP932). Every text helper first converts ISO 2022 JIS
// escape sequences to Shift-JIS, so ASCII and Shift-JIS pass unchanged.
// All helpers are reentrant and keep no state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Transfer syntax codes.
enum TransferSyntaxCode : int {
  kTransferSyntaxUnknown = -1,
  kImplicitVrLittleEndian = 0,
  kImplicitVrBigEndian = 1,  // never produced from a UID; still understood by the walk
  kExplicitVrLittleEndian = 2,
  kExplicitVrBigEndian = 3,
  kJpegBaseline = 4,
  kJpegExtended = 5,
  kJpegLossless = 21,
  kRle = 22,
  kJpegLsLossless = 23,
  kJpegLsNearLossless = 24,
  kJpeg2000Lossless = 26,
  kJpeg2000 = 27,
};

// SOP class index of CT Image Storage, the only class the study tree accepts.
constexpr int kSopClassCtImage = 10;
constexpr int kSopClassCount = 113;

// Media Storage Directory SOP class (a DICOMDIR).
constexpr const char* kMediaStorageDirectoryUid = "1.2.840.10008.1.3.10";

enum PhotometricCode : int {
  kPhotometricUnknown = -1,
  kMonochrome1 = 0,
  kMonochrome2 = 1,
  kPaletteColor = 2,
  kRgb = 3,
  kHsv = 4,
  kArgb = 5,
  kCmyk = 6,
  kYbrFull = 7,
  kYbrFull422 = 8,
  kYbrPartial422 = 9,
  kYbrRct = 10,
  kYbrIct = 11,
};

enum PatientSexCode : int {
  kSexNone = -1,
  kSexMale = 0,
  kSexFemale = 1,
  kSexOther = 2,
};

// --- code tables -----------------------------------------------------------

// Code of a transfer syntax UID; -1 for null, empty or unknown. The value
// ends at its first NUL (a NUL pad matches; a blank pad matches nothing).
int GetTransferSyntaxCode(const void* value, size_t length);
int GetTransferSyntaxCode(const char* text);
// UID of a code; empty for 1, -1 and any code not in the table.
std::string GetTransferSyntaxUid(int code);
// True for the deflated explicit little endian UID (NUL or blank padded):
// it has no code, and its data set cannot be walked without inflating.
bool IsDeflatedTransferSyntax(const void* value, size_t length);

// Index 0..112 of a storage SOP class UID; -1 for null, empty or unknown.
int GetSopClassIndex(const void* value, size_t length);
int GetSopClassIndex(const char* text);
// UID at an index; empty outside 0..112.
std::string GetSopClassUid(int index);

// True when the value names this UID (same matching as the tables above).
bool MatchDicomUid(const void* value, size_t length, const char* uid);

// Photometric Interpretation code: blanks at both ends skipped, letters
// compared without case; the first row that the value begins gives the code
// ("MONO" gives 0). -1 for no value.
int GetPhotometricCode(const void* value, size_t length);
int GetPhotometricCode(const char* text);

// Patient's Sex: 0 "M", 1 "F", 2 any other non-empty text, -1 no value.
int GetPatientSexCode(const void* value, size_t length);
int GetPatientSexCode(const char* text);

// --- value parsers ---------------------------------------------------------

// One IS value ("  12 " gives 12); 0 for null, empty or unreadable text.
int ParseDicomIntegerString(const void* value, size_t length);
// One DS value ("1.5\2.5" gives 1.5); 0.0 for null, empty or unreadable text.
double ParseDicomDecimalString(const void* value, size_t length);

// Backslash pieces: the value is scanned as Shift-JIS, so a trail byte 0x5C
// (as in "表") is no separator.
// Appends the byte length of every backslash-separated piece (the final one
// always, also when empty); returns the number of entries now in the vector.
int GetDicomValueLengths(std::vector<int>& lengths, const void* value, size_t length);
// Appends one double per backslash-separated piece (an empty piece gives 0.0);
// returns the number of pieces of this value.
int ParseDicomDecimalList(std::vector<double>& out, const void* value, size_t length);
// Appends the backslash-separated pieces as strings (empty pieces between two
// backslashes included, a trailing empty piece not; a piece ends at a NUL).
// No trimming, no JIS conversion. Returns the number of strings now in out.
int SplitDicomValues(std::vector<std::string>& out, const void* value, size_t length);

// Writes the value as NUL-terminated Shift-JIS text with trailing blanks
// removed (a value of blanks keeps one blank) into destination, which holds
// at least length + 1 bytes.
void CopyDicomText(char* destination, const void* value, size_t length);
// The same as a string.
std::string GetDicomText(const void* value, size_t length);
// Sets target to the value up to its first NUL with every trailing blank
// removed (a value of blanks gives an empty string); no JIS conversion.
void AssignDicomString(std::string& target, const void* value, size_t length);

// ISO 2022 JIS X 0208 to Shift-JIS. destination receives at most length
// bytes plus a terminating NUL (it must hold length + 1 bytes).
void ConvertJisToShiftJis(char* destination, const void* source, size_t length);

// Splits a NUL-terminated person name into its three groups (alphabetic,
// ideographic, phonetic) of five components each; every non-null vector
// receives exactly five strings. Empty groups and components take no position.
void SplitPersonName(std::vector<std::string>* alphabetic, std::vector<std::string>* ideographic,
                     std::vector<std::string>* phonetic, const char* name);
// The display form: the ideographic group when it has a given name, else the
// phonetic group when it has one, else the alphabetic group; its non-empty
// components joined by one blank.
std::string FormatPersonName(const char* name);

// --- word copies for lookup-table data --------------------------------------

// Copies count 16-bit words from data; with swap each word is read with its
// first byte high. data holds at least 2 * count bytes.
void CopyDicomWords(int16_t* out, const void* data, size_t count, bool swap);
// As CopyDicomWords, then each word is ANDed with mask; when signMask is not
// negative and the masked word has a bit of signMask set, the bits outside
// mask are set (sign extension).
void CopyDicomMaskedWords(int16_t* out, const void* data, size_t count, bool swap, int mask,
                          int signMask);
