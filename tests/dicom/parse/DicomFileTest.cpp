/*
 * Loads small DICOM files from a temporary directory through DicomFile, both synchronously with a
 * FileController passed in by the test and asynchronously with a listener. The tests build their
 * bytes with DicomWriter, and the fixture saves them under a path to load. IsBusy carries much of
 * the result: it is false after a successful load and stays true after a failed one. The
 * asynchronous test first polls the controller for a final state and only then looks at what the
 * listener stored.
 */
#include "dicom/parse/DicomFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include "platform/sys/time.h"
#include <cstdlib>
#include <string>

#include "tests/support/DicomWriter.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempTree.h"

namespace {

class DicomFileTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = m_temp.Root(); }
  // A failed save is reported but does not stop the test, and the path is returned all the same.
  // Saving under a used name replaces the content for the next load.
  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = m_dir + "/" + name;
    EXPECT_TRUE(DicomWriter::Save(path, bytes));
    return path;
  }
  // Two rows by two columns at two bytes a pixel give the 8 bytes of Pixel Data.
  static std::string Ct(DicomWriter::Encoding e) {
    DicomWriter w(e);
    w.Text(0x0008, 0x0016, "UI", DicomWriter::kCtImageStorage).UInt16(0x0028, 0x0010, 2)
        .UInt16(0x0028, 0x0011, 2).PixelData(std::string(8, '\x01'));
    return w.File();
  }
  TempTree m_temp;
  std::string m_dir;
};

TEST_F(DicomFileTest, SynchronousLoads) {
  struct Case {
    DicomWriter::Encoding encoding;
    int code;
    bool explicitVR;
    bool bigEndian;
  } cases[] = {
      {DicomWriter::kExplicitLittle, 2, true, false},
      {DicomWriter::kImplicitLittle, 0, false, false},
      {DicomWriter::kExplicitBig, 3, true, true},
  };
  for (const auto& c : cases) {
    std::string path = Write("ct.dcm", Ct(c.encoding));
    FileController controller;
    DicomFile file;
    ASSERT_TRUE(file.LoadDicomFile(path, &controller));
    EXPECT_FALSE(file.IsBusy());
    EXPECT_FALSE(file.IsDicomDir());
    EXPECT_EQ(file.GetSopClassIndex(), kSopClassCtImage);
    EXPECT_EQ(file.GetTransferSyntaxCode(), c.code);
    EXPECT_EQ(file.IsExplicitVR(), c.explicitVR);
    EXPECT_EQ(file.IsBigEndian(), c.bigEndian);
    const TagAddress* rows = file.GetMap().Find(kTagRows);
    ASSERT_NE(rows, nullptr);
    // The value is read through the decoder because the byte order differs between the cases: the
    // big endian bytes 00 02 would give 512 if read as little endian.
    EXPECT_EQ(file.GetDecoder().ReadUInt16(*rows), 2);
  }

  DicomWriter dir(DicomWriter::kExplicitLittle);
  dir.BeginSequence(0x0004, 0x1220).BeginItem().Text(0x0004, 0x1430, "CS", "PATIENT").EndItem().EndSequence();
  FileController controller;
  DicomFile dicomdir;
  ASSERT_TRUE(dicomdir.LoadDicomFile(Write("DICOMDIR", dir.File(true, true, kMediaStorageDirectoryUid)),
                                     &controller));
  EXPECT_TRUE(dicomdir.IsDicomDir());
  // The directory class is passed for the meta group and the data set has no (0008,0016), so there
  // is no class index. IsDicomDir alone marks such a file.
  EXPECT_EQ(dicomdir.GetSopClassIndex(), -1);
  EXPECT_FALSE(dicomdir.IsBusy());
}

TEST_F(DicomFileTest, SynchronousFailures) {
  LogCapture log;
  std::string noise(300, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(0xFF - (i % 3));
  // Only the first noise byte is saved. One byte cannot hold a four-byte tag, so the walk finds no
  // element and the load fails with the log line checked below.
  std::string path = Write("noise.bin", noise.substr(0, 1));
  FileController controller;
  DicomFile file;
  EXPECT_FALSE(file.LoadDicomFile(path, &controller));
  EXPECT_TRUE(file.IsBusy());
  EXPECT_TRUE(log.Contains("DICOM tag does not exist. [ " + path + " ]"));

  log.Clear();
  FileController other;
  DicomFile missing;
  EXPECT_FALSE(missing.LoadDicomFile(m_dir + "/missing.dcm", &other));
  // A file that does not exist fails without the tag message, which keeps the two kinds of failure
  // apart in the log.
  EXPECT_FALSE(log.Contains("DICOM tag does not exist"));
  EXPECT_TRUE(missing.IsBusy());
}

// Stores what the file shows at the moment of the callback. The atomic count goes up last, so a
// thread that has read the new count also sees the plain fields written before it.
class Listener : public IDicomFileNotify {
 public:
  void DicomFileNotifyLoadDone(int32_t key, DicomFile* file, void*) override {
    this->key = key;
    busy = file->IsBusy();
    sop = file->GetSopClassIndex();
    calls++;
  }
  std::atomic<int> calls{0};
  int32_t key = 0;
  bool busy = false;
  // Differs from the -1 of an unknown class, so a callback that never ran can be told from one
  // that found no class.
  int sop = -2;
};

// Polls up to 2000 times with a short sleep between the tries. A missing controller does not end
// the wait, and -1 means that no final state was seen in time.
int32_t WaitFinal(const DicomFile& file) {
  for (int i = 0; i < 2000; ++i) {
    const FileController* c = file.GetFileController();
    int32_t s = c == nullptr ? -1 : c->GetLoadState();
    if (s == FileController::kStateSucceeded || s == FileController::kStateFailed) return s;
    plat::Sleep(5);
  }
  return -1;
}

TEST_F(DicomFileTest, AsyncLoads) {
  LogCapture log;
  std::string path = Write("ct.dcm", Ct(DicomWriter::kExplicitLittle));
  {
    // The listener is declared before the file, so it is destroyed after it and the file's pointer
    // to it stays valid for the file's whole life.
    Listener listener;
    DicomFile file;
    file.SetListener(&listener);
    ASSERT_TRUE(file.AsyncLoadDicomFile(3, PathInfo(path)));
    EXPECT_EQ(WaitFinal(file), FileController::kStateSucceeded);
    // Read right after the final state, so the callback has to be finished before the controller
    // reports that state.
    EXPECT_EQ(listener.calls.load(), 1);
    EXPECT_EQ(listener.key, 3);
    EXPECT_FALSE(listener.busy);
    EXPECT_EQ(listener.sop, kSopClassCtImage);
    EXPECT_EQ(file.GetPathInfo().GetFileName(), "ct.dcm");
    ASSERT_NE(file.GetMap().Find(kTagPixelData), nullptr);

    // The same object loads again (its controller is replaced).
    ASSERT_TRUE(file.AsyncLoadDicomFile(4, PathInfo(m_dir + "/missing.dcm")));
    // The new controller has to be in place when AsyncLoadDicomFile returns; otherwise the wait
    // would end at once on the success of the first load.
    EXPECT_EQ(WaitFinal(file), FileController::kStateFailed);
    EXPECT_EQ(listener.calls.load(), 2);
    EXPECT_TRUE(listener.busy);
    EXPECT_TRUE(file.IsBusy());
    EXPECT_TRUE(log.Contains("DicomFile::FileControllerNotifyLoadDone"));
  }
  // An FTP location cannot start without a session.
  DicomFile ftp;
  PathInfo remote;
  remote.SetFtpFilePath("/images/a.dcm");
  remote.SetServer("127.0.0.1");
  remote.SetPassword("hidden-pw");
  EXPECT_FALSE(ftp.AsyncLoadDicomFile(5, remote));
  EXPECT_TRUE(log.Contains("DicomFile::AsyncLoadDicomFile"));
  // The failure is logged with the method's name, but the password of the location must not appear
  // in the log.
  EXPECT_FALSE(log.Contains("hidden-pw"));
}

}  // namespace

namespace {

// A UID element written with an undefined length at the very end of the
// file: the walk records it (as a sequence), and the load must not read its
// "value" as if it were 4 GiB long.
TEST_F(DicomFileTest, UndefinedLengthUidsAreNoValues) {
  DicomWriter sop(DicomWriter::kImplicitLittle);
  // Header writes the tag and the length without a value, so the data set ends right behind the
  // length field.
  sop.UInt16(0x0028, 0x0010, 2).Header(0x0008, 0x0016, "UI", kUndefinedLength);
  // The media storage class in the meta group, as a long-form VR with an
  // undefined length, and nothing behind it.
  std::string media = DicomWriter(DicomWriter::kExplicitLittle).File(true, false);
  media += DicomWriter(DicomWriter::kExplicitLittle)
               .Text(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1")
               .Header(0x0002, 0x0002, "UN", kUndefinedLength)
               .DataSet();
  for (const std::string& bytes : {sop.File(), media}) {
    FileController controller;
    DicomFile file;
    ASSERT_TRUE(file.LoadDicomFile(Write("undefined.dcm", bytes), &controller));
    // The element is present, but its length counts no bytes, so the class stays unknown and the
    // load still succeeds.
    EXPECT_EQ(file.GetSopClassIndex(), -1);
    EXPECT_FALSE(file.IsDicomDir());
  }
}

}  // namespace
