// Cutting PDUs out of received bytes and reading the items of association
// PDUs, on bytes alone (no socket): the limit on announced lengths, items
// that run past their container, short requests, counters and AE titles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "receiver/dicomnet/DicomAssociation.h"
#include "receiver/dicomnet/PduItems.h"

namespace {

using dicomnet::DicomAssociation;
using dicomnet::PresentationContext;
using dicomnet::PresentationContextList;
using Bytes = std::vector<unsigned char>;

// Builds PDUs and items by hand, with lengths given or computed.
struct Builder {
  // Callers take the finished bytes straight from here, and a test may resize them afterwards to
  // cut a PDU short.
  Bytes b;
  // The cast keeps the low 8 bits, so U16 and U32 can pass shifted values without masking them.
  // Returning the builder lets calls be chained in wire order.
  Builder& U8(unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  // Numbers go out high byte first, as PDU fields need: U16(0x1234) appends 12 34, and U32(16384)
  // appends 00 00 40 00.
  Builder& U16(unsigned v) { return U8(v >> 8).U8(v); }
  Builder& U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
  Builder& Text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  // Takes the length from the content, which gives a well-formed item. Tests that need a wrong
  // length call the overload below directly.
  Builder& Item(unsigned type, const Bytes& content) { return Item(type, content, content.size()); }
  // An item whose length field says `length`, whatever the content is.
  Builder& Item(unsigned type, const Bytes& content, size_t length) {
    // Type, a zero byte, then a 16-bit length. A length above 65535 would lose its upper bits
    // here, so contents must stay below 64 KiB.
    U8(type).U8(0).U16(static_cast<unsigned>(length));
    b.insert(b.end(), content.begin(), content.end());
    return *this;
  }
  // The text is written as it stands, with no NUL or blank added to make its length even. A test
  // that wants padding puts it into the string.
  Builder& TextItem(unsigned type, const std::string& s) { return Item(type, Bytes(s.begin(), s.end())); }
  Builder& Append(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

// An A-ASSOCIATE-RQ or -AC header with the titles given (16 bytes each as
// they stand) and the items after byte 74.
Bytes AssociatePdu(unsigned type, const std::string& called, const std::string& calling,
                   const Bytes& items) {
  // The length counts what follows the 6-byte header: 2 bytes of version, 2 reserved, two titles
  // of 16 and 32 reserved bytes make 68. The items therefore start at 6 + 68 = 74.
  Builder p;
  p.U8(type).U8(0).U32(static_cast<uint32_t>(68 + items.size())).U16(1).U16(0);
  std::string c1 = called, c2 = calling;
  // Fills a short title with NULs and cuts a long one, so the fields behind it keep their offsets
  // whatever the test passes.
  c1.resize(16, '\0');
  c2.resize(16, '\0');
  p.Text(c1).Text(c2).Append(Bytes(32, 0)).Append(items);
  return p.b;
}

// Builds the content of a context item, without the item's own header; the caller wraps it in an
// item of type 0x20. The id comes first, and the three zero bytes after it include the one that is
// read as the result.
Bytes ProposedContext(unsigned id, const std::string& abstract, const std::vector<std::string>& ts) {
  Builder c;
  c.U8(id).U8(0).U8(0).U8(0).TextItem(0x30, abstract);
  for (const auto& t : ts) c.TextItem(0x40, t);
  return c.b;
}

// The maximum-length sub-item comes in as ready bytes and not as a number, so that a test can put
// a malformed one in front of well-formed UID and version items.
Bytes UserInfo(const Bytes& maxSub, const std::string& uid, const std::string& version) {
  Builder u;
  u.Append(maxSub).TextItem(0x52, uid).TextItem(0x55, version);
  return u.b;
}

// A whole sub-item of 8 bytes: a 4-byte header whose length says 4, then the value.
Bytes MaxLength(uint32_t v) {
  Builder s;
  s.U8(0x51).U8(0).U16(4).U32(v);
  return s.b;
}

TEST(PduItems, CountersAndTitles) {
  // The counters are shared by the whole process, so they are reset first; otherwise the result
  // would depend on what ran before. Message ids are even from 2, context ids odd from 1.
  dicomnet::ResetMessageIds();
  EXPECT_EQ(dicomnet::NextMessageId(), 2u);
  EXPECT_EQ(dicomnet::NextMessageId(), 4u);
  dicomnet::ResetMessageIds();
  EXPECT_EQ(dicomnet::NextMessageId(), 2u);
  dicomnet::ResetContextIds();
  EXPECT_EQ(dicomnet::NextContextId(), 1u);
  EXPECT_EQ(dicomnet::NextContextId(), 3u);
  EXPECT_EQ(dicomnet::NextContextId(), 5u);

  // The result has exactly the width asked for: blanks fill a short title and a long one is cut. A
  // NUL ends the title early, so "AB\0CD" at width 4 gives "AB" and two blanks, with nothing of
  // "CD".
  EXPECT_EQ(dicomnet::FormatAeTitle("STORESCP", 16), "STORESCP        ");
  EXPECT_EQ(dicomnet::FormatAeTitle("ABCDEFGHIJKLMNOPQRS", 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(dicomnet::FormatAeTitle(std::string("AB\0CD", 5), 4), "AB  ");
  EXPECT_EQ(dicomnet::FormatAeTitle("", 3), "   ");

  // The value ends at the first NUL, whether that is padding at the end or lies inside. The '9'
  // behind the inner NUL must not show up.
  const unsigned char padded[] = {'1', '.', '2', '.', '3', 0};
  EXPECT_EQ(dicomnet::TakeItemValue(padded, 6), "1.2.3");
  const unsigned char inner[] = {'1', 0, '9'};
  EXPECT_EQ(dicomnet::TakeItemValue(inner, 3), "1");
  // A value is cut to 4,095 characters, so 905 of these 5,000 are dropped without an error.
  std::string longValue(5000, '7');
  EXPECT_EQ(dicomnet::TakeItemValue(reinterpret_cast<const unsigned char*>(longValue.data()), 5000),
            std::string(4095, '7'));
}

TEST(PduItems, ARequestGivesTitlesUserInformationAndContextsInOrder) {
  Builder items;
  items.TextItem(0x10, "1.2.840.10008.3.1.1.1")
      .Item(0x20, ProposedContext(1, "1.2.840.10008.1.1", {"1.2.840.10008.1.2"}))
      .Item(0x20, ProposedContext(3, "1.2.840.10008.5.1.4.1.1.2",
                                  {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}))
      .Item(0x50, UserInfo(MaxLength(16384), std::string("1.2.3\0", 6), "PEER_1.0"));
  // The called title fills its 16 bytes with blanks, while the short calling title is filled with
  // NULs by AssociatePdu. That covers both kinds of padding in one PDU.
  Bytes pdu = AssociatePdu(0x01, "TIDEWELL        ", "ECHOSCU", items.b);

  std::string called, calling;
  dicomnet::ReadAeTitles(pdu.data(), static_cast<int32_t>(pdu.size()), &called, &calling);
  EXPECT_EQ(called, "TIDEWELL        ") << "blanks kept";
  EXPECT_EQ(calling, "ECHOSCU") << "cut at the first NUL";

  uint32_t maxLength = 0;
  std::string uid, version;
  // The UID was sent as 6 bytes with a trailing NUL and must come back as the 5 characters before
  // it.
  ASSERT_TRUE(dicomnet::ReadUserInformation(pdu.data(), static_cast<int32_t>(pdu.size()), &maxLength,
                                            &uid, &version));
  EXPECT_EQ(maxLength, 16384u);
  EXPECT_EQ(uid, "1.2.3");
  EXPECT_EQ(version, "PEER_1.0");

  PresentationContextList list;
  // The last argument picks the item type to read: 0x20 for the contexts of a request, 0x21 for
  // those of an answer. With 0x20 the list is filled from the PDU.
  ASSERT_TRUE(dicomnet::ReadPresentationContexts(pdu.data(), static_cast<int32_t>(pdu.size()), &list,
                                                 0x20));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(list[0].abstractSyntax, "1.2.840.10008.1.1");
  EXPECT_EQ(list[0].transferSyntaxes, std::vector<std::string>{"1.2.840.10008.1.2"});
  EXPECT_EQ(list[0].result, 0) << "a request's third byte";
  EXPECT_EQ(list[1].id, 3);
  EXPECT_EQ(list[1].transferSyntaxes,
            (std::vector<std::string>{"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}));
}

TEST(PduItems, AnAnswerUpdatesTheRequestersListById) {
  Builder items;
  Builder c3, c1, c9;
  // Refused with result 4 and an empty transfer syntax item, so the accepted syntax of its entry
  // has to stay empty.
  c3.U8(3).U8(0).U8(4).U8(0).Item(0x40, {});
  c1.U8(1).U8(0).U8(0).U8(0).TextItem(0x40, "1.2.840.10008.1.2.1").TextItem(0x40, "1.2.840.10008.1.2");
  c9.U8(9).U8(0).U8(0).U8(0).TextItem(0x40, "9.9");
  // The answer gives its contexts in the order 3, 1, 9 while the list below holds 1, 3. Matching
  // by position instead of by id would swap the results.
  items.TextItem(0x10, "1.2.840.10008.3.1.1.1").Item(0x21, c3.b).Item(0x21, c1.b).Item(0x21, c9.b);
  Bytes pdu = AssociatePdu(0x02, "A", "B", items.b);

  // Stands for the list the requester kept from its own request. With 0x21 the entries are updated
  // in place, and what the answer does not carry, such as the abstract syntax, must survive.
  PresentationContextList list(2);
  list[0].id = 1;
  list[0].abstractSyntax = "1.2.840.10008.1.1";
  list[1].id = 3;
  ASSERT_TRUE(dicomnet::ReadPresentationContexts(pdu.data(), static_cast<int32_t>(pdu.size()), &list,
                                                 0x21));
  ASSERT_EQ(list.size(), 2u) << "context 9 matches no entry and is ignored";
  EXPECT_EQ(list[0].result, 0);
  EXPECT_EQ(list[0].acceptedTransferSyntax, "1.2.840.10008.1.2") << "the later one replaces";
  EXPECT_EQ(list[0].abstractSyntax, "1.2.840.10008.1.1") << "kept";
  EXPECT_EQ(list[1].result, 4);
  EXPECT_EQ(list[1].acceptedTransferSyntax, "");

  uint8_t id = 0;
  // "First" means first in the PDU, not the lowest id: context 3 was written before context 1, so
  // its result 4 is returned.
  EXPECT_EQ(dicomnet::FirstContextResult(pdu.data(), static_cast<int32_t>(pdu.size()), &id), 4);
  EXPECT_EQ(id, 3);
  Bytes none = AssociatePdu(0x02, "A", "B", {});
  // With no context item in the PDU the result is 2. The id is not checked here, so nothing may be
  // concluded about it.
  EXPECT_EQ(dicomnet::FirstContextResult(none.data(), static_cast<int32_t>(none.size()), &id), 2);
}

// Every case is parsed from a PDU copied into a buffer of exactly its size,
// so AddressSanitizer reports any read past it.
TEST(PduItems, TruncatedItemsEndTheWalkWithoutReadingPastThePdu) {
  struct Case {
    const char* name;
    Bytes pdu;
    // The remaining fields are the expected outcome: number of contexts listed, return value of
    // ReadUserInformation, and the maximum length and UID it leaves behind.
    size_t contexts;
    bool userInfo;
    uint32_t maxLength;
    std::string uid;
  };
  Bytes good = ProposedContext(1, "1.1", {"1.2"});
  Bytes ui = UserInfo(MaxLength(32768), "1.2.3", "V");
  std::vector<Case> cases;
  {
    Builder items;
    // The second item announces 200 bytes but has 18. The walk stops there, and the context
    // already read is kept.
    items.Item(0x20, good).Item(0x20, good, 200);  // the second runs past the PDU
    cases.push_back({"a context item past the end", AssociatePdu(1, "A", "B", items.b), 1, false, 0, ""});
  }
  {
    Builder sub;
    // The transfer syntax announces 40 bytes and has 3, but the context item around it has its
    // true length. So the context still counts, and the walk goes on to the user information
    // behind it.
    sub.U8(3).U8(0).U8(0).U8(0).TextItem(0x30, "1.1").Item(0x40, Bytes{'1', '.', '2'}, 40);
    Builder items;
    items.Item(0x20, sub.b).Item(0x50, ui);
    cases.push_back({"a sub-item past its item", AssociatePdu(1, "A", "B", items.b), 1, true, 32768, "1.2.3"});
  }
  {
    Builder items;
    // The item is passed over as a whole because it claims 10 bytes too many. Its sub-items are
    // intact, yet none of their values may be reported.
    items.Item(0x20, good).Item(0x50, ui, ui.size() + 10);
    cases.push_back({"a user information item past the end", AssociatePdu(1, "A", "B", items.b), 1, false, 0, ""});
  }
  {
    // A maximum-length sub-item whose own length says 0 is still read as 4 bytes.
    Builder odd;
    // If the length 0 were used to step on, the next sub-item would be looked for inside the value
    // 00 01 00 00, and the UID "4.5" would be lost.
    odd.U8(0x51).U8(0).U16(0).U32(65536);
    Builder items;
    // The sum is the true size of the content, 8 + 7 + 5 = 20 bytes, so the 0x51 sub-item is the
    // one odd thing in this PDU.
    items.Item(0x50, UserInfo(odd.b, "4.5", "V"), odd.b.size() + 4 + 3 + 4 + 1);
    cases.push_back({"0x51 read as 4 bytes", AssociatePdu(1, "A", "B", items.b), 0, true, 65536, "4.5"});
  }
  {
    Builder items;
    // The return value is true because the user information item itself was found. It does not
    // promise that a maximum length was read, which is why 0 is expected with it.
    items.Item(0x50, Bytes{0x51, 0, 0, 4, 0, 0});  // the 4 bytes are not there
    cases.push_back({"a maximum length cut by its item", AssociatePdu(1, "A", "B", items.b), 0, true, 0, ""});
  }
  {
    Bytes shortRq = AssociatePdu(1, "A", "B", {});
    // The length field still says 68, so the readers have to go by the size they are given and not
    // by the PDU's own header.
    shortRq.resize(60);
    cases.push_back({"a request shorter than 74 bytes", shortRq, 0, false, 0, ""});
  }
  {
    Builder items;
    items.Item(0x20, Bytes{1, 0});  // no room for id, result and reserved bytes
    cases.push_back({"a context item of 2 bytes", AssociatePdu(1, "A", "B", items.b), 0, false, 0, ""});
  }
  for (const Case& c : cases) {
    std::unique_ptr<unsigned char[]> exact(new unsigned char[c.pdu.size()]);
    std::memcpy(exact.get(), c.pdu.data(), c.pdu.size());
    const int32_t n = static_cast<int32_t>(c.pdu.size());
    PresentationContextList list;
    dicomnet::ReadPresentationContexts(exact.get(), n, &list, 0x20);
    EXPECT_EQ(list.size(), c.contexts) << c.name;
    uint32_t maxLength = 0;
    std::string uid, version;
    EXPECT_EQ(dicomnet::ReadUserInformation(exact.get(), n, &maxLength, &uid, &version), c.userInfo)
        << c.name;
    EXPECT_EQ(maxLength, c.maxLength) << c.name;
    EXPECT_EQ(uid, c.uid) << c.name;
    std::string called, calling;
    // Called for the sake of the memory check; their results on these cases are not compared.
    dicomnet::ReadAeTitles(exact.get(), n, &called, &calling);
    uint8_t id = 0;
    dicomnet::FirstContextResult(exact.get(), n, &id);
  }
  // Titles of a PDU that ends inside them are what is there.
  Bytes tiny = AssociatePdu(1, "CALLEDAE", "CALLINGAE", {});
  // The called title lies at bytes 10 to 25 and the calling title starts at 26, so 30 bytes leave
  // 4 characters of it: "CALL".
  tiny.resize(30);
  std::string called, calling;
  dicomnet::ReadAeTitles(tiny.data(), 30, &called, &calling);
  EXPECT_EQ(called, "CALLEDAE");
  EXPECT_EQ(calling, "CALL");
  // Eight bytes end before the first title. Both strings must be emptied, not left with the texts
  // of the call before.
  dicomnet::ReadAeTitles(tiny.data(), 8, &called, &calling);
  EXPECT_EQ(called, "");
  EXPECT_EQ(calling, "");
}

Bytes Release() { return Bytes{0x05, 0, 0, 0, 0, 4, 0, 0, 0, 0}; }

TEST(ReceivePdu, CutsOnlyWholePdusAndKeepsTheRest) {
  DicomAssociation a;
  // The length field is 0, so these six bytes are complete by their own count, and still
  // ReceivePdu waits for more. ResetBuffers then drops them so that the next bytes start a new
  // PDU.
  Bytes six = {0x04, 0, 0, 0, 0, 0};
  a.FeedReceived(six.data(), 6);
  EXPECT_EQ(a.ReceivePdu(), 0) << "a header alone is not cut";
  a.ResetBuffers();

  // Feeds 13 bytes: a whole PDU of 10 and the first 3 header bytes of the next one, which have to
  // be kept.
  Bytes both = Release();
  const unsigned char next[] = {0x04, 0x00, 0x00};
  both.insert(both.end(), next, next + 3);
  a.FeedReceived(both.data(), static_cast<int32_t>(both.size()));
  // ReceivePdu returns 1 when it has cut a PDU, 0 when more bytes are needed and 2 when the
  // announced length is over the limit.
  ASSERT_EQ(a.ReceivePdu(), 1);
  EXPECT_EQ(a.GetPduType(), 0x05);
  EXPECT_EQ(Bytes(a.CurrentPdu().Data(), a.CurrentPdu().Data() + a.CurrentPdu().Size()), Release());
  EXPECT_EQ(a.ReceivePdu(), 0);
  EXPECT_EQ(a.GetPduType(), 0x05) << "the current PDU stays until the next cut";
  // The rest of the P-DATA-TF: length 8, one PDV of 2 header bytes and 2 bytes.
  const unsigned char rest[] = {0x00, 0x00, 0x08, 0, 0, 0, 4, 1, 3, 0xAB, 0xCD};
  // The 3 kept bytes and these 5 complete the header and 2 bytes of the body, 8 of 14 in total.
  // The last 6 follow below.
  a.FeedReceived(rest, 5);
  EXPECT_EQ(a.ReceivePdu(), 0);
  a.FeedReceived(rest + 5, 6);
  ASSERT_EQ(a.ReceivePdu(), 1);
  EXPECT_EQ(a.GetPduType(), 0x04);
  // PduLength is the length field, without the header; the size of the current PDU includes it: 8
  // + 6 = 14.
  EXPECT_EQ(a.PduLength(), 8u);
  ASSERT_EQ(a.CurrentPdu().Size(), 14);
  EXPECT_EQ(a.CurrentPdu().Data()[13], 0xCD);
  EXPECT_EQ(a.ReceivePdu(), 0);
}

TEST(ReceivePdu, ManyPdusArrivingTogetherComeOutInOrder) {
  // Small PDUs of growing size, fed in chunks that cut through them, so the
  // kept rest is moved down while later bytes keep arriving.
  Bytes stream;
  std::vector<Bytes> pdus;
  // The count matters: the last body has 299 % 37 = 3 bytes. A stream ending in an empty body
  // would leave a lone header, which is not cut, and the loop below would report itself stuck.
  for (int i = 0; i < 300; ++i) {
    Builder p;
    uint32_t n = static_cast<uint32_t>(i % 37);
    p.U8(0x04).U8(0).U32(n);
    // The content depends on both the PDU and the position, so bytes taken from a wrong offset
    // show up in the comparison.
    for (uint32_t k = 0; k < n; ++k) p.U8((i + k) & 0xFF);
    pdus.push_back(p.b);
    stream.insert(stream.end(), p.b.begin(), p.b.end());
  }
  DicomAssociation a;
  size_t fed = 0, cut = 0;
  while (cut < pdus.size()) {
    if (fed < stream.size()) {
      size_t chunk = std::min<size_t>(97, stream.size() - fed);
      a.FeedReceived(stream.data() + fed, static_cast<int32_t>(chunk));
      fed += chunk;
    }
    // One chunk can complete several PDUs, so the buffer is drained before more is fed.
    while (a.ReceivePdu() == 1) {
      ASSERT_LT(cut, pdus.size());
      Bytes got(a.CurrentPdu().Data(), a.CurrentPdu().Data() + a.CurrentPdu().Size());
      ASSERT_EQ(got, pdus[cut]) << "PDU " << cut;
      ++cut;
    }
    // With everything fed and nothing left to cut, the outer loop would never end; this turns that
    // into a failure.
    ASSERT_TRUE(fed < stream.size() || cut == pdus.size()) << "stuck after " << cut;
  }
}

TEST(ReceivePdu, LengthsOverTheLimitAreReportedFromTheHeaderAlone) {
  struct Case {
    const char* name;
    Bytes header;
    // Bytes 2 to 5 of the header read high byte first. For the HTTP request these are "T / ", 54
    // 20 2F 20, which is 1411395360.
    uint32_t length;
  } cases[] = {
      {"an HTTP request", Bytes{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P'}, 1411395360u},
      {"0xFFFFFFFF", Bytes{0x04, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 0xFFFFFFFFu},
      {"2^31 - 6", Bytes{0x04, 0, 0x7F, 0xFF, 0xFF, 0xFA, 0}, 2147483642u},
      {"one above 4 MiB", Bytes{0x04, 0, 0x00, 0x40, 0x00, 0x01, 0}, 4194305u},
  };
  for (const Case& c : cases) {
    DicomAssociation a;
    a.FeedReceived(c.header.data(), static_cast<int32_t>(c.header.size()));
    EXPECT_EQ(a.ReceivePdu(), 2) << c.name;
    // The length stays readable although no PDU was cut, so a caller can tell what was announced.
    EXPECT_EQ(a.PduLength(), c.length) << c.name;
    EXPECT_EQ(a.ReceivePdu(), 2) << c.name << ": reported again, never waited for";
    EXPECT_LT(a.CurrentPdu().Capacity(), 1024) << c.name << ": nothing allocated by the length";
  }
}

TEST(ReceivePdu, LengthsAboveOurAnnouncedMaximumUpToTheLimitAreTaken) {
  // Both ends of the range: one byte above 16384, and exactly 4 MiB, which is still accepted while
  // 4194305 is not.
  for (uint32_t length : {16385u, 4194304u}) {
    DicomAssociation a;
    Builder p;
    p.U8(0x04).U8(0).U32(length);
    p.b.resize(6 + length, 0x5A);
    // The header is among these 1000 bytes, so the length is already known and judged acceptable;
    // the answer must be 0 and not 2.
    a.FeedReceived(p.b.data(), 1000);
    EXPECT_EQ(a.ReceivePdu(), 0) << length << ": waits for the body";
    a.FeedReceived(p.b.data() + 1000, static_cast<int32_t>(p.b.size() - 1000));
    ASSERT_EQ(a.ReceivePdu(), 1) << length;
    EXPECT_EQ(a.CurrentPdu().Size(), static_cast<int32_t>(length + 6));
  }
  // A larger maximum PDU length raises the limit with it.
  DicomAssociation big;
  // 8388608 is 00 80 00 00, exactly what the header announces, so the PDU is waited for. With 0x81
  // it becomes 8454144 and is refused.
  big.maxPduLength = 8388608;
  Bytes header = {0x04, 0, 0x00, 0x80, 0x00, 0x00, 0};
  big.FeedReceived(header.data(), 7);
  EXPECT_EQ(big.ReceivePdu(), 0);
  header[3] = 0x81;
  // A new object is needed because the first one still holds the earlier header and would wait for
  // its body.
  DicomAssociation big2;
  big2.maxPduLength = 8388608;
  big2.FeedReceived(header.data(), 7);
  EXPECT_EQ(big2.ReceivePdu(), 2);
}

TEST(ReceivePdu, AMaximumAboveWhatTheReceiveQueueHoldsIsClampedToIt) {
  // The longest PDU queued whole before the receiver thread slows down.
  const uint32_t largest = dicomnet::SocketConnection::kSlowDownBytes - 6;
  // The last two headers announce 10485754 and 10485755, the largest accepted length and one more.
  // They fit a kSlowDownBytes of 10485760; changing that constant means changing these bytes too.
  struct Case {
    uint32_t maximum;
    Bytes header;
    int cut;
  } cases[] = {
      {0x7FFFFFFF, Bytes{0x09, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0}, 2},      // would wrap when 6 is added
      {0x7FFFFFFF, Bytes{0x04, 0, 0x7F, 0xFF, 0xFF, 0xFA, 0}, 2},
      {67108864, Bytes{0x04, 0, 0x02, 0x80, 0x00, 0x00, 0}, 2},        // 40 MiB under 64 MiB
      {67108864, Bytes{0x04, 0, 0x00, 0x9F, 0xFF, 0xFA, 0}, 0},        // the largest: waited for
      {67108864, Bytes{0x04, 0, 0x00, 0x9F, 0xFF, 0xFB, 0}, 2},
  };
  for (const Case& c : cases) {
    DicomAssociation a;
    a.maxPduLength = c.maximum;
    // Both maxima must give the same limit, already before bytes have arrived.
    EXPECT_EQ(a.PduLimit(), largest) << c.maximum;
    a.FeedReceived(c.header.data(), static_cast<int32_t>(c.header.size()));
    EXPECT_EQ(a.ReceivePdu(), c.cut) << c.maximum << " " << a.PduLength();
    EXPECT_LT(a.CurrentPdu().Capacity(), 1024) << "nothing allocated by the length";
  }
}

}  // namespace
