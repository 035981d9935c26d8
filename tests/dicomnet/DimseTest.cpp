// Command sets byte for byte, the reader of a received command, and the
// client operations against dcmtk's storescp started by the test.
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstdio>
#include <string>
#include <vector>

#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/DimseCommand.h"
#include "tests/dicomnet/Storescp.h"

namespace {

using dicomnet::ByteStream;
using dicomnet::DicomAssociation;
using Bytes = std::vector<unsigned char>;

// Command sets from BuildRequestCommand and BuildResponseCommand are compared with bytes that Put
// assembles independently, and one of them is decoded again. ParseDimseCommand is then fed
// hand-framed PDUs, with marker values in its outputs to show which ones it writes. The last test
// runs a whole association against a storescp process: associate, read the accepted contexts,
// echo, store files, release. Those steps depend on each other in that order, and the stored files
// are counted after the release.
Bytes Of(ByteStream& s) { return Bytes(s.Data(), s.Data() + s.Size()); }

// Implicit little endian: tag, 4-byte length, value.
void Put(Bytes& b, uint16_t element, const Bytes& value) {
  // The group is fixed at 0000 and two of the four length bytes are filled in, so a value must
  // stay below 65,536 bytes.
  const unsigned char head[8] = {0, 0, static_cast<unsigned char>(element), static_cast<unsigned char>(element >> 8),
                                 static_cast<unsigned char>(value.size()), static_cast<unsigned char>(value.size() >> 8),
                                 0, 0};
  b.insert(b.end(), head, head + 8);
  b.insert(b.end(), value.begin(), value.end());
}
// Low byte first: 0x8030 becomes 30 80.
Bytes U16(uint16_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
// The string's own size is used, so a NUL appended by the caller is copied too. Padding to an even
// length is left to the caller.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(DimseCommandSet, EchoResponseBytes) {
  ByteStream s(0, ByteStream::Kind::kFixed);
  dicomnet::BuildResponseCommand(s, 0x8030, 7, 0, "1.2.840.10008.1.1", "");
  // Everything after the group length is collected first, because (0000,0000) leads the set but
  // counts the bytes behind it.
  Bytes rest;
  Put(rest, 0x0002, Text(std::string("1.2.840.10008.1.1") + '\0'));
  Put(rest, 0x0100, U16(0x8030));
  Put(rest, 0x0120, U16(7));
  // 0x0101 is not among the arguments above: a response gets this data set type from the builder,
  // while a request has it passed in.
  Put(rest, 0x0800, U16(0x0101));
  Put(rest, 0x0900, U16(0));
  Bytes want;
  // One byte is enough for the length here: 8 + 18 for the UID and four times 8 + 2 make 66.
  Put(want, 0x0000, {static_cast<unsigned char>(rest.size()), 0, 0, 0});
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(Of(s), want) << "no (0000,1000) without an instance UID; group length counts the rest";
}

TEST(DimseCommandSet, StoreRequestBytes) {
  ByteStream s(0, ByteStream::Kind::kFixed);
  dicomnet::BuildRequestCommand(s, 0x0001, 2, 0x0102, "1.2.840.10008.5.1.4.1.1.2", "1.2.3");
  Bytes rest;
  Put(rest, 0x0002, Text(std::string("1.2.840.10008.5.1.4.1.1.2") + '\0'));  // padded to even
  Put(rest, 0x0100, U16(1));
  // A request carries its own message ID in (0000,0110); the response above names the request it
  // answers in (0000,0120).
  Put(rest, 0x0110, U16(2));
  // No argument stands behind this element; the builder adds it with value 0.
  Put(rest, 0x0700, U16(0));
  Put(rest, 0x0800, U16(0x0102));
  Put(rest, 0x1000, Text(std::string("1.2.3") + '\0'));
  Bytes want;
  // 34 bytes for the class UID, 40 for the four numbers and 14 for the instance UID make 88.
  Put(want, 0x0000, {static_cast<unsigned char>(rest.size()), 0, 0, 0});
  want.insert(want.end(), rest.begin(), rest.end());
  EXPECT_EQ(Of(s), want);

  dicomnet::DimseCommand cmd;
  // The builder's own output goes back through the reader. ASSERT stops here on failure, since the
  // fields below would mean nothing.
  ASSERT_TRUE(dicomnet::DecodeDimseCommand(s.Data(), s.Size(), &cmd));
  EXPECT_EQ(cmd.commandField, 1);
  EXPECT_EQ(cmd.messageId, 2);
  EXPECT_EQ(cmd.dataSetType, 0x0102);
  EXPECT_EQ(cmd.sopClassUid, "1.2.840.10008.5.1.4.1.1.2");
  EXPECT_EQ(cmd.sopInstanceUid, "1.2.3") << "the NUL padding goes";
}

TEST(DimseParse, FirstPdvOfAPDataTf) {
  ByteStream cmd(0, ByteStream::Kind::kFixed);
  dicomnet::BuildRequestCommand(cmd, 0x0030, 4, 0x0101, "1.2.840.10008.1.1", "");
  // Frames one PDV in a PDU: type, a zero byte and a 4-byte length, then the PDV's own 4-byte
  // length, the context ID, the control byte and the payload. The PDU length counts the PDV length
  // field and the PDV length does not. A payload of 4 bytes gives 10 and 6, and 16 bytes in all.
  auto pdata = [](uint8_t id, uint8_t control, const Bytes& payload, uint8_t type = 4) {
    Bytes p = {type, 0, 0, 0, 0, 0};
    uint32_t n = static_cast<uint32_t>(payload.size() + 6);
    // These assignments keep the low eight bits of each shift. The braces below refuse such
    // narrowing, hence the casts there.
    p[2] = n >> 24, p[3] = n >> 16, p[4] = n >> 8, p[5] = n;
    uint32_t l = static_cast<uint32_t>(payload.size() + 2);
    Bytes h = {static_cast<unsigned char>(l >> 24), static_cast<unsigned char>(l >> 16),
               static_cast<unsigned char>(l >> 8), static_cast<unsigned char>(l), id, control};
    p.insert(p.end(), h.begin(), h.end());
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
  };
  // In the control byte, bit 0 marks a command and bit 1 the last fragment: 3 gives command 1 and
  // last 1, 2 gives 0 and 1, 1 gives 1 and 0. An expected -1 or 0xFFFF means that the output must
  // not be written. The undecodable command still returns 1, because its framing was read.
  struct Case {
    Bytes pdu;
    int result, command, last;
    uint16_t field;
  } cases[] = {
      {pdata(3, 3, Of(cmd)), 1, 1, 1, 0x0030},
      {pdata(5, 2, {1, 2, 3, 4}), 1, 0, 1, 0xFFFF},  // data: nothing decoded
      {pdata(5, 1, {9, 9, 9}), 1, 1, 0, 0xFFFF},     // an undecodable command keeps the outputs
      {pdata(3, 3, Of(cmd), 2), 0, -1, -1, 0xFFFF},  // an A-ASSOCIATE-AC
  };
  for (Case& c : cases) {
    DicomAssociation a;
    // The PDU framing is big endian, while the command set inside it stays little endian.
    ByteStream pdu(0, ByteStream::Kind::kNetwork);
    pdu.Write(c.pdu.data(), static_cast<int32_t>(c.pdu.size()));
    uint8_t id = 0;
    int command = -1, last = -1;
    uint16_t field = 0xFFFF, message = 0, status = 0;
    // "keep" is no possible UID, so an output that was left alone can be told from one that was
    // set to empty.
    std::string cls = "keep", inst = "keep";
    EXPECT_EQ(dicomnet::ParseDimseCommand(a, pdu, &id, &command, &last, &field, &message, &status, &cls, &inst),
              c.result);
    EXPECT_EQ(command, c.command);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(field, c.field);
    if (c.field == 0x0030) {
      EXPECT_EQ(message, 4);
      EXPECT_EQ(cls, "1.2.840.10008.1.1");
      EXPECT_EQ(inst, "keep") << "absent elements keep what the caller gave";
    }
  }
}

// A Part-10 file: preamble, "DICM", a meta group, then an implicit data set.
std::string WriteCtFile(const std::string& folder, int instance) {
  Bytes ds;
  // Writes the implicit little endian form, with odd values padded by a NUL. Calls must come in
  // ascending tag order, and a value must fit the two length bytes used; the 20,000 bytes below
  // do.
  auto el = [&](uint16_t g, uint16_t e, const std::string& v) {
    std::string t = v.size() % 2 ? v + '\0' : v;
    const unsigned char h[8] = {static_cast<unsigned char>(g), static_cast<unsigned char>(g >> 8),
                                static_cast<unsigned char>(e), static_cast<unsigned char>(e >> 8),
                                static_cast<unsigned char>(t.size()), static_cast<unsigned char>(t.size() >> 8), 0, 0};
    ds.insert(ds.end(), h, h + 8);
    ds.insert(ds.end(), t.begin(), t.end());
  };
  // The instance number enters both the UID and (0020,0013), so the two files count as different
  // objects and the last one sent can be recognised.
  const std::string uid = "1.2.826.0.1.3680043.2.1125.77." + std::to_string(instance);
  el(0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
  el(0x0008, 0x0018, uid);
  el(0x0020, 0x0010, "S9");
  el(0x0020, 0x0013, std::to_string(instance));
  // Larger than the 4096-byte chunk, so the data set has to be split over at least five of them.
  el(0x7FE0, 0x0010, std::string(20000, '\x11'));
  Bytes file(128, 0);
  for (char c : std::string("DICM")) file.push_back(static_cast<unsigned char>(c));
  // Group 0002 is explicit VR, so two letters and a 2-byte length take the place of the 4-byte
  // length used by el.
  auto meta = [&](uint16_t e, const char vr[3], const std::string& v) {
    std::string t = v.size() % 2 ? v + '\0' : v;
    const unsigned char h[8] = {2, 0, static_cast<unsigned char>(e), static_cast<unsigned char>(e >> 8),
                                static_cast<unsigned char>(vr[0]), static_cast<unsigned char>(vr[1]),
                                static_cast<unsigned char>(t.size()), static_cast<unsigned char>(t.size() >> 8)};
    file.insert(file.end(), h, h + 8);
    file.insert(file.end(), t.begin(), t.end());
  };
  // The transfer syntax is the sole meta element. There is no group length, so the sender has to
  // read the file without one.
  meta(0x0010, "UI", "1.2.840.10008.1.2");
  file.insert(file.end(), ds.begin(), ds.end());
  std::string path = folder + "/in" + std::to_string(instance) + ".dcm";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  // Closing flushes the file, so its contents are on disk before the path is handed to the sender.
  std::fclose(f);
  return path;
}

TEST(DimseClientThreads, EchoAndStoreFilesWithStorescp) {
  // Declared before the association, so it is destroyed after it and outlives the connection.
  nettest::Storescp scp;
  ASSERT_TRUE(scp.Running()) << "storescp (dcmtk, from scripts/install-deps) did not start";
  DicomAssociation a;
  a.applicationContextName = "1.2.840.10008.3.1.1.1";
  a.calledAeTitle = "STORESCP";
  a.callingAeTitle = "CLIENT";
  dicomnet::PresentationContextList list(2);
  list[0].abstractSyntax = "1.2.840.10008.1.1";
  list[0].transferSyntaxes = {"1.2.840.10008.1.2"};
  list[1].abstractSyntax = "1.2.840.10008.5.1.4.1.1.2";
  list[1].transferSyntaxes = {"1.2.840.10008.1.2"};
  std::string address = "127.0.0.1:" + std::to_string(scp.Port());
  ASSERT_EQ(a.AssociateAsClient(address.c_str(), 0, list, 0, plat::PostTarget{}), 0);
  ASSERT_TRUE(a.ParsePresentationContexts(&list, 0x21));
  // The store below needs this context accepted. The echo context is tested by EchoScu itself.
  ASSERT_EQ(list[1].result, 0);
  EXPECT_EQ(dicomnet::EchoScu(a, 1), dicomnet::kScuSuccess);

  // The missing file sits between two good ones: the run must pass over it, still send the second
  // file and report success.
  std::vector<std::string> paths = {WriteCtFile(scp.Folder(), 1), scp.Folder() + "/missing.dcm",
                                    WriteCtFile(scp.Folder(), 2)};
  // A peer maximum of 0 is no limit: our own 4096-byte chunks are sent.
  EXPECT_EQ(dicomnet::StoreScuFile(a, 3, "1.2.840.10008.5.1.4.1.1.2", "", 0, paths, 0, 1, 0), dicomnet::kScuSuccess);
  // The association holds the values of the file sent last.
  EXPECT_EQ(a.instanceNumber, "2");
  EXPECT_EQ(a.studyId, "S9");
  a.ReleaseAsClient(true);

  // The input files in1.dcm and in2.dcm lie in the same folder, so only names beginning with "CT."
  // are counted.
  int stored = 0;
  if (DIR* d = opendir(scp.Folder().c_str())) {
    while (dirent* e = readdir(d)) stored += std::string(e->d_name).rfind("CT.", 0) == 0;
    closedir(d);
  }
  EXPECT_EQ(stored, 2) << scp.Log();
}

}  // namespace
