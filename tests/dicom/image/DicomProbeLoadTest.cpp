// dicom_probe load from outside: it must open what the application opens and
// say why a file is refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/DicomWriter.h"
#include "tests/support/TempTree.h"

namespace {

// What one run of the tool left behind. exitCode stays -1 when the pipe cannot be opened or the
// process is ended by a signal, so it matches neither 0 nor 2.
struct Result {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

// Runs the tool through the shell. The single quotes keep spaces in a path together, so neither
// path may itself contain a single quote.
Result Probe(const std::string& file) {
  const std::string probe = std::string(QUINTARA_BINARY_DIR) + "/tools/dicom_probe/dicom_probe";
  // EXPECT rather than ASSERT, because the fatal form needs a function that returns void.
  EXPECT_TRUE(std::filesystem::exists(probe)) << "dicom_probe is not built: " << probe;
  Result r;
  FILE* pipe = popen(("'" + probe + "' load '" + file + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.output.append(buffer, n);
  // pclose waits for the tool and returns a wait status, not an exit code; WEXITSTATUS has a
  // meaning after a normal exit alone.
  const int status = pclose(pipe);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Builds a CT image of one row and two columns. With 16 bits the little-endian samples are 0x0400
// and 0x0410, that is 1024 and 1040; slope 1 and intercept -1024 turn them into 0 and 16.
std::string Image(uint16_t bitsAllocated, uint16_t bitsStored, const char* slope = "1") {
  DicomWriter w;
  w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.UInt16(0x0028, 0x0010, 1).UInt16(0x0028, 0x0011, 2);
  w.UInt16(0x0028, 0x0100, bitsAllocated).UInt16(0x0028, 0x0101, bitsStored);
  w.Text(0x0028, 0x1052, "DS", "-1024").Text(0x0028, 0x1053, "DS", slope);
  // The explicit lengths matter: the 16-bit data begins with a zero byte, at which a plain literal
  // would end.
  w.PixelData(bitsAllocated == 16 ? std::string("\x00\x04\x10\x04", 4) : std::string("\x7f\x85", 2),
              bitsAllocated == 16 ? "OW" : "OB");
  return w.File();
}

TEST(DicomProbeLoad, OpensWhatTheApplicationOpens) {
  TempTree temp;
  // A name the program's code page cannot hold is not found by an import;
  // the tool must not find it either.
  ASSERT_TRUE(DicomWriter::Save(temp.Root() + "/plain.dcm", Image(16, 12)));
  ASSERT_TRUE(DicomWriter::Save(temp.Root() + "/caf\xC3\xA9.dcm", Image(16, 12)));
  const Result plain = Probe(temp.Root() + "/plain.dcm");
  EXPECT_EQ(plain.exitCode, 0) << plain.output;
  EXPECT_NE(plain.output.find("min=0\nmax=16\n"), std::string::npos) << plain.output;
  const Result accented = Probe(temp.Root() + "/caf\xC3\xA9.dcm");
  EXPECT_EQ(accented.exitCode, 2) << accented.output;
  EXPECT_NE(accented.output.find("cannot read"), std::string::npos) << accented.output;
}

TEST(DicomProbeLoad, SaysWhyAFileIsRefusedOrWhatItDidNotTake) {
  TempTree temp;
  struct Case {
    const char* name;
    std::string bytes;
    int exitCode;
    const char* text;
  };
  // The first two are refused with exit code 2. The bad slope still exits with 0, so its text is a
  // warning beside a successful load.
  const Case cases[] = {
      {"bits20of16.dcm", Image(16, 20), 2, "cannot decode"},
      {"deflated.dcm",
       [] {
         DicomWriter w;
         w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage);
         return w.File(true, true, DicomWriter::kCtImageStorage, "1.2.840.10008.1.2.1.99");
       }(),
       2, "deflated transfer syntax is not supported"},
      {"slope.dcm", Image(16, 12, "abc"), 0, "Rescale Slope \"abc\" is not a usable number"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(DicomWriter::Save(temp.Root() + "/" + c.name, c.bytes));
    const Result r = Probe(temp.Root() + "/" + c.name);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.text), std::string::npos) << c.name << ": " << r.output;
  }
  // The table holds one text per file, so the detail after "cannot decode" needs a second run on
  // the file the loop left in place.
  const Result bits = Probe(temp.Root() + "/bits20of16.dcm");
  EXPECT_NE(bits.output.find(": invalid bit depth"), std::string::npos) << bits.output;
}

}  // namespace
