// dump, store: data sets as the receiver's own codec reads and stores them.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "platform/sys/codepage.h"
#include "platform/sys/path_boundary.h"
#include "receiver/dicomnet/DicomCodec.h"
#include "receiver/dicomnet/Part10File.h"
#include "receiver/dicomnet/ValueText.h"
#include "tools/tidewell_probe/ProbeCommands.h"

namespace probe {
namespace {

// Tells a sequence by its items or its undefined length. An empty sequence of undefined length
// therefore counts, while one of length 0 is treated as a plain value.
bool HoldsItems(const dicomnet::DicomElement& e) {
  return !e.Items().empty() || e.Length() == dicomnet::kUndefinedLength;
}

// UTF-8 of a CP932 text with control characters as \xNN.
std::string Printable(const std::string& cp932) {
  // Escaping follows the conversion because in UTF-8 a byte below 0x20 is always a control
  // character and never part of a longer one. A tab comes out as \x09.
  const std::string utf8 = plat::Cp932ToUtf8(cp932);
  std::string out;
  for (unsigned char c : utf8) {
    if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Walks the set depth first by calling itself for each item. An item's line carries depth + 1, the
// same number as the elements inside it, so the nesting can be rebuilt from the first column.
void DumpSet(const dicomnet::DicomDataSet& set, int depth) {
  for (const auto& [tag, e] : set.Elements()) {
    // The VR is two letters packed with the first in the high byte: 0x504E prints as "PN". A VR of
    // 0 keeps the two dashes.
    char vr[3] = {'-', '-', '\0'};
    if (e.Vr() != 0) {
      vr[0] = static_cast<char>(e.Vr() >> 8);
      vr[1] = static_cast<char>(e.Vr() & 0xFF);
    }
    const bool items = HoldsItems(e);
    // Elements with items print -1 and no text, as their content follows in the item lines.
    const long long length = items ? -1 : static_cast<long long>(e.Length());
    std::string text;
    if (!items) text = Printable(dicomnet::FormatElementValue(e.Value().data(), e.Length(), e.Vr()));
    std::printf("%d (%04X,%04X) %s %lld %u%s%s\n", depth, e.Group(), e.Element(), vr, length, e.ValueOffset(),
                text.empty() ? "" : " ", text.c_str());
    for (const dicomnet::DicomDataSet& item : e.Items()) {
      std::printf("%d item\n", depth + 1);
      DumpSet(item, depth + 1);
    }
  }
}

// Whether path names a regular file (a pipe or device would block the read).
bool IsRegularFile(const std::string& path) {
  // A missing path fails here as well, so callers give one message for both cases. stat follows
  // symbolic links, so a link to a regular file is accepted.
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Decodes the whole file before printing, so a file that cannot be decoded yields an error and no
// partial listing.
int RunDump(const Args& args) {
  if (args.size() != 1) return Fail(2, "usage: dump FILE");
  if (!IsRegularFile(args[0])) return Fail(2, "not a readable regular file: " + args[0]);
  dicomnet::DicomDataSet set;
  dicomnet::ByteStream bytes(nullptr, 0);
  if (!dicomnet::ReadPart10File(plat::FromSystemPath(args[0]), set, bytes)) {
    return Fail(2, "cannot decode " + args[0] + " (cut short, tags out of order, or nested too deeply)");
  }
  DumpSet(set, 0);
  const dicomnet::DicomElement* ts = set.Get(0x0002, 0x0010);
  std::printf("transfer_syntax=%s\n", ts ? Printable(ts->Text()).c_str() : "");
  return 0;
}

// Rebuilds a stored file from IN in memory and opens OUT only once the header has been made, so
// input that fails to decode leaves an existing OUT untouched.
int RunStore(const Args& args) {
  if (args.size() != 2) return Fail(2, "usage: store IN OUT");
  if (!IsRegularFile(args[0])) return Fail(2, "not a readable regular file: " + args[0]);
  dicomnet::DicomDataSet set;
  dicomnet::ByteStream bytes(nullptr, 0);
  if (!dicomnet::ReadPart10File(plat::FromSystemPath(args[0]), set, bytes)) {
    return Fail(2, "cannot decode " + args[0]);
  }
  // What a peer would send: the data-set bytes after the meta group, under
  // the file's transfer syntax (implicit VR little endian without one).
  const dicomnet::DicomElement* tsElement = set.Get(0x0002, 0x0010);
  const std::string ts = tsElement ? tsElement->Text() : "1.2.840.10008.1.2";
  // This moves the read position past the meta group, so Remaining() and ReadPointer() below cover
  // the data set alone.
  dicomnet::SkipMetaGroup(bytes);
  dicomnet::ByteStream received(0, dicomnet::ByteStream::Kind::kNetwork);
  if (bytes.Remaining() > 0) received.Write(bytes.ReadPointer(), bytes.Remaining());
  dicomnet::ByteStream header(0, dicomnet::ByteStream::Kind::kFixed);
  dicomnet::WritePart10Header(received, ts, header, 1, 0);
  // 132 bytes are the 128-byte preamble and the four letters DICM. A header that stops there has
  // no meta elements, which is taken as a data set that did not decode.
  if (header.Size() == 132) return Fail(2, "the data set of " + args[0] + " does not decode under " + ts);
  std::FILE* out = std::fopen(args[1].c_str(), "wb");
  if (out == nullptr) return Fail(2, "cannot create " + args[1]);
  // The header must go out first, and the && skips the data once the header falls short. An empty
  // data set counts as written.
  const bool ok = header.WriteToFile(out, 0) == header.Size() &&
                  (received.Size() == 0 || received.WriteToFile(out, 0) == received.Size());
  // fclose stands first in the test so the file is closed even after a failed write; it also
  // reports errors that surface only when buffered bytes are flushed.
  if (std::fclose(out) != 0 || !ok) return Fail(2, "cannot write " + args[1]);
  return 0;
}

}  // namespace probe
