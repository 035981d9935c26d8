// The requesting side against an independent acceptor: dcmtk's storescp,
// started by the test on a free 127.0.0.1 port and stopped afterwards.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "receiver/dicomnet/DicomAssociation.h"
#include "tests/dicomnet/NetTestSupport.h"
#include "tests/dicomnet/Storescp.h"

namespace {

using dicomnet::DicomAssociation;
using dicomnet::PresentationContextList;

using nettest::FreePort;
using nettest::Storescp;

TEST(RequestingSideThreads, AssociatesWithStorescpReadsTheAnswerAndReleases) {
  Storescp scp;
  // Without the acceptor every later check would fail for a reason that has nothing to do with the
  // association code, so the test stops here.
  ASSERT_TRUE(scp.Running()) << "storescp (dcmtk, from scripts/install-deps) did not start";
  DicomAssociation a;
  a.applicationContextName = "1.2.840.10008.3.1.1.1";
  a.callingAeTitle = "REQUESTER";
  a.calledAeTitle = "STORESCP";
  // The ids are left unset. They have to be in the list after AssociateAsClient, since the answer
  // is matched by id; 1, 3 and 5 are expected below.
  PresentationContextList list(3);
  list[0].abstractSyntax = "1.2.840.10008.1.1";
  list[0].transferSyntaxes = {"1.2.840.10008.1.2"};
  list[1].abstractSyntax = "1.2.840.10008.5.1.4.1.1.2";
  list[1].transferSyntaxes = {"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"};
  // An abstract syntax the acceptor is expected to refuse, so that one context fails while the
  // association as a whole is accepted.
  list[2].abstractSyntax = "1.2.3.4.5";
  list[2].transferSyntaxes = {"1.2.840.10008.1.2"};
  std::string address = "127.0.0.1:" + std::to_string(scp.Port());
  ASSERT_EQ(a.AssociateAsClient(address.c_str(), 0, list, 0, plat::PostTarget{}), 0);
  EXPECT_EQ(a.GetPduType(), 0x02);

  ASSERT_TRUE(a.ParsePresentationContexts(&list, 0x21));
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(list[0].result, 0);
  EXPECT_EQ(list[0].acceptedTransferSyntax, "1.2.840.10008.1.2");
  EXPECT_EQ(list[1].id, 3);
  EXPECT_EQ(list[1].result, 0);
  // The acceptor may choose either of the two proposed transfer syntaxes, so the test does not
  // insist on one.
  EXPECT_FALSE(list[1].acceptedTransferSyntax.empty());
  EXPECT_EQ(list[2].id, 5);
  EXPECT_EQ(list[2].result, 3) << "abstract syntax not supported";
  uint8_t id = 0;
  EXPECT_EQ(a.FirstContextResult(&id), 0);
  EXPECT_EQ(id, 1);

  std::string called, calling;
  a.ParseAeTitles(&called, &calling);
  EXPECT_EQ(called, "STORESCP        ") << "the acceptor echoes the titles, blank-padded";
  EXPECT_EQ(calling, "REQUESTER       ");
  uint32_t maxLength = 0;
  std::string uid, version;
  ASSERT_TRUE(a.ParseUserInformation(&maxLength, &uid, &version));
  // These values belong to the installed dcmtk, so the test asks no more than that they are
  // present.
  EXPECT_GT(maxLength, 0u);
  EXPECT_FALSE(uid.empty());

  // The order matters: send the request, wait for the peer's reply, and close the connection after
  // that.
  a.SendReleaseRequest();
  EXPECT_EQ(a.WaitForPdu(30), 0);
  EXPECT_EQ(a.GetPduType(), 0x06) << "A-RELEASE-RP";
  a.ReleaseAsClient(false);
  EXPECT_FALSE(a.IsConnected());

  std::string log;
  // The log is written by another process and may lag behind. It is read again every 20 ms, for
  // about 2 seconds at most, until the release appears.
  for (int i = 0; i < 100 && log.find("Association Release") == std::string::npos; ++i) {
    usleep(20000);
    log = scp.Log();
  }
  EXPECT_NE(log.find("Their Implementation Class UID:    2.25."), std::string::npos) << log;
  EXPECT_NE(log.find("Their Implementation Version Name: 2.0.0/WIN32"), std::string::npos);
  EXPECT_NE(log.find("Their Max PDU Receive Size:  16384"), std::string::npos);
  EXPECT_NE(log.find("Association Release"), std::string::npos);
}

TEST(RequestingSideThreads, NoPeerMeansNoConnection) {
  DicomAssociation a;
  PresentationContextList list(1);
  list[0].abstractSyntax = "1.2.840.10008.1.1";
  list[0].transferSyntaxes = {"1.2.840.10008.1.2"};
  // FreePort closes its socket before it returns, so no listener is expected on that port.
  std::string address = "127.0.0.1:" + std::to_string(FreePort());
  EXPECT_EQ(a.AssociateAsClient(address.c_str(), 0, list, 0, plat::PostTarget{}), 3);
  EXPECT_EQ(a.AssociateAsClient("127.0.0.1", 0, list, 0, plat::PostTarget{}), 3) << "port 0";
}

}  // namespace
