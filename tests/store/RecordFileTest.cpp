/*
 * Checks that the table and block record files survive a load and save unchanged, that damaged
 * ones are refused, and that an interrupted save costs no data. The file kinds are wrapped in one
 * struct of load and resave functions plus header offsets, so a single loop can drive all the
 * handlers. Golden byte strings supply valid input; tests patch their little-endian header words,
 * write them into a temporary tree and read back what the handlers leave there. Tests that need
 * particular fields, cut texts or accepted variants call the handlers directly. The last two tests
 * cover a process killed in the middle of saving and the byte order of the codec.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/PackedDateTime.h"
#include "platform/sys/fault_injection.h"
#include "platform/sys/last_error.h"
#include "platform/sys/time.h"
#include "store/EquipmentTableHandler.h"
#include "store/ImageTableHandler.h"
#include "store/RecordCodec.h"
#include "store/ReferenceValueHandler.h"
#include "store/SeriesTableHandler.h"
#include "store/StudyTableHandler.h"
#include "store/TestImageInfoTableHandler.h"
#include "store/TestInfoTableHandler.h"
#include "store/TestResultHandler.h"
#include "tests/platform/sys/TempTree.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordFileWriter.h"

namespace {

using plat::FileOp;

// One kind of record file driven through its handler: load a path (the
// number of records, -1 when refused) and load-then-save to another path.
struct KindOps {
  // Used only in failure messages, to tell which pass of a loop failed.
  const char* kind;
  std::string golden;
  // Besides the count and -1, the wrappers return -2 when a load is refused but the list still has
  // entries, so a comparison with -1 also checks that the list was emptied.
  std::function<int(const std::string&)> load;
  std::function<bool(const std::string&, const std::string&)> resave;
  // When set, those eight bytes differ from the golden file after a save and must be masked before
  // two files are compared.
  bool saveTimeWords;  // words 5 and 6 hold the time of the save
  uint32_t slotWord;   // byte offset of the slot size word
  uint32_t countWord;  // byte offset of the count word
  // Bytes the record itself uses, which can be less than the slot: an equipment record takes 180
  // bytes of a 512-byte slot in the golden file.
  uint32_t recordBytes;
  // True when a block sits between header and slots, 256 bytes long in the golden files. Its size
  // takes the word at byte 12, which moves the slot size to 16 and the count to 20.
  bool block;
};

// Builds the entry for a table file, where the slot size is at byte 12 and the count at byte 16.
// The two functions are captured by value because the returned entry outlives this call.
template <class Handler, class Record, class LoadFn, class SaveFn>
KindOps TableOps(const char* kind, std::string golden, LoadFn loadFn, SaveFn saveFn, bool times,
                 uint32_t recordBytes) {
  KindOps k{kind, std::move(golden), nullptr, nullptr, times, 12, 16, recordBytes, false};
  k.load = [loadFn](const std::string& p) {
    std::vector<Record> list(1);  // a load empties it first
    return loadFn(p, list) ? static_cast<int>(list.size()) : (list.empty() ? -1 : -2);
  };
  k.resave = [loadFn, saveFn](const std::string& in, const std::string& out) {
    std::vector<Record> list;
    return loadFn(in, list) && saveFn(out, list);
  };
  return k;
}

// Adding a kind here puts it through four tests: golden round trip, damaged input, failed save and
// damaged target. The offsets and record size must match the golden bytes, since the corruptions
// are patched in at those places.
std::vector<KindOps> AllKinds() {
  std::vector<KindOps> kinds;
  kinds.push_back(TableOps<EquipmentTableHandler, EquipmentRecord>(
      "equipment", golden::EquipmentTable(),
      [](const std::string& p, std::vector<EquipmentRecord>& l) {
        // -7 is a marker: after a refused load it must still be there, which shows that the output
        // is written only on success.
        int32_t last = -7;
        bool ok = EquipmentTableHandler().LoadEquipmentTable(p, l, &last);
        EXPECT_EQ(last, ok ? golden::kLastEquipmentId : -7) << p;
        return ok;
      },
      [](const std::string& p, const std::vector<EquipmentRecord>& l) {
        // The last id travels beside the list, not in it, so the golden value has to be handed
        // back for the saved header to match byte for byte.
        return EquipmentTableHandler().SaveEquipmentTable(p, l, golden::kLastEquipmentId);
      },
      false, 180));
  kinds.push_back(TableOps<StudyTableHandler, StudyRecord>(
      "study", golden::StudyTable(),
      [](const std::string& p, std::vector<StudyRecord>& l) { return StudyTableHandler().LoadStudyTable(p, l); },
      [](const std::string& p, const std::vector<StudyRecord>& l) { return StudyTableHandler().SaveStudyTable(p, l); },
      true, 736));
  kinds.push_back(TableOps<SeriesTableHandler, SeriesRecord>(
      "series", golden::SeriesTable(),
      [](const std::string& p, std::vector<SeriesRecord>& l) { return SeriesTableHandler().LoadSeriesTable(p, l); },
      [](const std::string& p, const std::vector<SeriesRecord>& l) { return SeriesTableHandler().SaveSeriesTable(p, l); },
      true, 208));
  kinds.push_back(TableOps<ImageTableHandler, ImageRecord>(
      "image", golden::ImageTable(),
      [](const std::string& p, std::vector<ImageRecord>& l) { return ImageTableHandler().LoadImageTable(p, l); },
      [](const std::string& p, const std::vector<ImageRecord>& l) { return ImageTableHandler().SaveImageTable(p, l); },
      true, 488));
  kinds.push_back(TableOps<TestInfoTableHandler, TestInfo>(
      "test-info", golden::TestInfoTable(),
      [](const std::string& p, std::vector<TestInfo>& l) {
        int32_t last = -7;
        bool ok = TestInfoTableHandler().LoadTestInfoTable(p, l, &last);
        EXPECT_EQ(last, ok ? golden::kLastTestNo : -7) << p;
        return ok;
      },
      [](const std::string& p, const std::vector<TestInfo>& l) {
        return TestInfoTableHandler().SaveTestInfoTable(p, l, golden::kLastTestNo);
      },
      false, 268));
  kinds.push_back(TableOps<TestImageInfoTableHandler, TestImageRecord>(
      "test-image-info", golden::TestImageInfoTable(),
      [](const std::string& p, std::vector<TestImageRecord>& l) {
        return TestImageInfoTableHandler().LoadTestImageInfoTable(p, l);
      },
      [](const std::string& p, const std::vector<TestImageRecord>& l) {
        return TestImageInfoTableHandler().SaveTestImageInfoTable(p, l);
      },
      false, 272));
  {
    // The 336 record bytes end with the image path: three 4-byte numbers, 64 bytes of value text
    // and 260 of path give 12 + 64 + 260.
    KindOps k{"test-result", golden::TestResultFile(), nullptr, nullptr, false, 16, 20, 336, true};
    k.load = [](const std::string& p) {
      TestResult r;
      // No -2 here: a refused result load keeps the old contents instead of emptying them, which
      // has its own test further down.
      return TestResultHandler().LoadTestResult(p, r) ? static_cast<int>(r.rows.GetCount()) : -1;
    };
    k.resave = [](const std::string& in, const std::string& out) {
      TestResult r;
      return TestResultHandler().LoadTestResult(in, r) && TestResultHandler().SaveTestResult(out, r);
    };
    kinds.push_back(k);
  }
  {
    KindOps k{"reference", golden::ReferenceFile(), nullptr, nullptr, false, 16, 20, 140, true};
    k.load = [](const std::string& p) {
      EquipmentInfo e;
      ReferenceValueList l;
      // One entry is put in beforehand so that a refused load has something to clear; if it stays,
      // the result is -2 and the caller's check fails.
      l.Append(ReferenceValue{});
      if (ReferenceValueHandler().LoadReferenceValue(p, e, l)) return static_cast<int>(l.GetCount());
      EXPECT_EQ(e.GetId(), 0) << "a refused file leaves the equipment alone";
      return l.GetCount() == 0 ? -1 : -2;
    };
    k.resave = [](const std::string& in, const std::string& out) {
      EquipmentInfo e;
      ReferenceValueList l;
      return ReferenceValueHandler().LoadReferenceValue(in, e, l) &&
             ReferenceValueHandler().SaveReferenceValue(out, e, l);
    };
    kinds.push_back(k);
  }
  return kinds;
}

// Stores v with its lowest byte first, so 0x12345678 becomes 78 56 34 12. The cast to unsigned
// keeps the shift well defined for negative values, and at() throws if the word would run past the
// end of the string.
void PutWord(std::string& f, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) f.at(at + i) = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}
int32_t Word(const std::string& f, size_t at) {
  uint32_t v = 0;
  // Going through unsigned char stops bytes of 0x80 and above from being sign-extended over the
  // other bytes of the word.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(f.at(at + i))) << (8 * i);
  return static_cast<int32_t>(v);
}
// Bytes without the save-time words 5 and 6 when the kind has them.
std::string WithoutSaveTime(const KindOps& k, std::string f) {
  // Words 5 and 6 are bytes 20 to 27, hence the minimum of 28. Zeroing them keeps the length, so a
  // size difference still shows in the comparison.
  if (k.saveTimeWords && f.size() >= 28) f.replace(20, 8, 8, '\0');
  return f;
}

TEST(RecordFiles, GoldenFilesLoadAndSaveBackByteForByte) {
  LogCapture log;  // pins the clock
  // The output goes to a folder that does not exist yet, and the temporary file must be gone once
  // the save has succeeded.
  for (const KindOps& k : AllKinds()) {
    TempTree t;
    t.File("in", k.golden);
    EXPECT_GT(k.load(t.Win("in")), 0) << k.kind;
    ASSERT_TRUE(k.resave(t.Win("in"), t.Win("sub\\out"))) << k.kind << ": a missing folder is created";
    EXPECT_EQ(WithoutSaveTime(k, t.Read("sub\\out")), WithoutSaveTime(k, k.golden)) << k.kind;
    EXPECT_FALSE(t.Has("sub\\out.$tmp")) << k.kind;
    if (k.saveTimeWords) {
      std::string out = t.Read("sub\\out");
      // The low word comes first. Both halves pass through uint32_t because Word returns a signed
      // value: a low half with its top bit set would otherwise fill the high half with ones.
      uint64_t stamp = static_cast<uint32_t>(Word(out, 20)) | (uint64_t{static_cast<uint32_t>(Word(out, 24))} << 32);
      EXPECT_EQ(FormatPackedDateTime(stamp), "20240501100203.045") << k.kind;
    }
  }
}

// Checks single fields against known values. A round trip alone would not notice two fields
// swapped in the same way by load and save.
TEST(RecordFiles, GoldenRecordsHoldTheFieldsOfTheLayout) {
  TempTree t;
  t.File("e", golden::EquipmentTable());
  std::vector<EquipmentRecord> eq;
  int32_t last = 0;
  ASSERT_TRUE(EquipmentTableHandler().LoadEquipmentTable(t.Win("e"), eq, &last));
  ASSERT_EQ(eq.size(), 2u);
  EXPECT_EQ(eq[0].id, 1);
  EXPECT_EQ(FormatPackedDateTime(eq[0].created), "20240430091500.120");
  EXPECT_EQ(eq[0].model_name, std::string(64, 'M')) << "a full field ends at its width";
  EXPECT_EQ(eq[0].station_name, golden::Station16());
  EXPECT_EQ(eq[0].latest_test_no, 7);
  EXPECT_EQ(eq[0].has_accompanying_doc, 1);
  EXPECT_EQ(eq[1].id, 3);
  EXPECT_EQ(eq[1].manufacturer, golden::Manufacturer2());
  EXPECT_EQ(eq[1].has_basic_value, 1);

  t.File("s", golden::StudyTable());
  std::vector<StudyRecord> st;
  ASSERT_TRUE(StudyTableHandler().LoadStudyTable(t.Win("s"), st));
  ASSERT_EQ(st.size(), 2u);
  EXPECT_EQ(st[0].study_instance_uid, golden::Uid64());
  EXPECT_EQ(st[0].study_id, "ST0001");
  EXPECT_EQ(st[0].patient_name, "ファントム^試験");
  EXPECT_EQ(st[0].patient_sex, 2);
  EXPECT_EQ(st[0].accession_number, "ACC16CHARACTERS!");
  EXPECT_EQ(FormatPackedDateTime(st[0].registered), "20240501100203.045");
  EXPECT_EQ(st[0].study_description, "受入試験");
  EXPECT_EQ(st[1].patient_sex, -1);

  t.File("i", golden::ImageTable());
  std::vector<ImageRecord> im;
  ASSERT_TRUE(ImageTableHandler().LoadImageTable(t.Win("i"), im));
  ASSERT_EQ(im.size(), 2u);
  EXPECT_EQ(im[0].image_type, "ORIGINAL\\PRIMARY\\AXIAL");
  EXPECT_EQ(im[0].instance_number, 12);
  // Doubles are compared exactly because they are stored as 8 bytes without rounding. The 1e-300
  // further down would turn into 0 if a value passed through a float.
  EXPECT_EQ(im[0].pixel_spacing[1], 0.48828125);
  EXPECT_EQ(im[0].image_position[2], -7.25);
  EXPECT_EQ(im[0].image_orientation[4], 1.0);
  EXPECT_EQ(im[0].gantry_tilt, -0.1);
  EXPECT_EQ(im[0].exposure_time, 1000);
  EXPECT_EQ(im[0].convolution_kernel, "FC13");
  EXPECT_EQ(im[1].slice_thickness, 1e-300);
  EXPECT_EQ(im[1].convolution_kernel, "KERNEL16CHARS_AB");

  t.File("r", golden::TestResultFile());
  TestResult r;
  ASSERT_TRUE(TestResultHandler().LoadTestResult(t.Win("r"), r));
  EXPECT_EQ(r.equipment_id, 1);
  EXPECT_EQ(r.test_no, 7);
  EXPECT_EQ(r.update_date, "2024/05/02");
  EXPECT_EQ(r.safety_manager, "安全 管理者");
  EXPECT_EQ(r.performer, std::string(64, 'P'));
  ASSERT_EQ(r.rows.GetCount(), 3u);
  EXPECT_EQ(r.rows.Items()[2].value_text, "0.91");
  EXPECT_EQ(r.rows.Items()[2].sub_item, 1);

  t.File("v", golden::ReferenceFile());
  EquipmentInfo e;
  ReferenceValueList values;
  ASSERT_TRUE(ReferenceValueHandler().LoadReferenceValue(t.Win("v"), e, values));
  EXPECT_EQ(e.GetId(), 1);
  // 48 + 16 = 64 bytes fill this field completely, while the station name in the equipment table
  // has only 16.
  EXPECT_EQ(e.m_station_name, std::string(48, 'S') + golden::Station16()) << "64 bytes in this block";
  ASSERT_EQ(values.GetCount(), 3u);
  EXPECT_EQ(values.Values()[0].value_text, "5.0以下");
  EXPECT_EQ(values.Values()[1].value_text, std::string(128, '9'));
}

// A damaged copy of a kind's golden file.
struct Corruption {
  // Printed next to the kind when the damaged copy is not refused as expected.
  const char* name;
  std::function<void(const KindOps&, std::string&)> apply;
};

// Each entry changes a valid file in place and is run against all kinds, so it must leave a file
// that every handler has to refuse. Offsets that depend on the kind come from the KindOps
// argument.
std::vector<Corruption> Corruptions() {
  return {
      {"empty", [](const KindOps&, std::string& f) { f.clear(); }},
      {"cut header", [](const KindOps&, std::string& f) { f.resize(511); }},
      {"cut slot", [](const KindOps&, std::string& f) { f.pop_back(); }},
      {"extra byte", [](const KindOps&, std::string& f) { f.push_back('\0'); }},
      {"other magic", [](const KindOps&, std::string& f) { PutWord(f, 0, Word(f, 0) == 272 ? 273 : 272); }},
      {"version", [](const KindOps&, std::string& f) { PutWord(f, 4, 65537); }},
      {"slot size 0", [](const KindOps& k, std::string& f) { PutWord(f, k.slotWord, 0); }},
      {"slot size negative", [](const KindOps& k, std::string& f) { PutWord(f, k.slotWord, -512); }},
      {"slot below record", [](const KindOps& k, std::string& f) {
         // Header and slots resized so only the slot-size check can refuse it.
         const int32_t slot = static_cast<int32_t>(k.recordBytes) - 4;
         // For equipment this is 180 - 4 = 176, and with two slots the file becomes 512 + 2 * 176
         // = 864 bytes. Size and count still agree, so the refusal cannot come from them.
         PutWord(f, k.slotWord, slot);
         f.resize(512 + (k.block ? 256 : 0) + static_cast<size_t>(slot) * Word(f, k.countWord));
       }},
      {"count high", [](const KindOps& k, std::string& f) { PutWord(f, k.countWord, Word(f, k.countWord) + 1); }},
      {"count low", [](const KindOps& k, std::string& f) { PutWord(f, k.countWord, Word(f, k.countWord) - 1); }},
      {"count negative", [](const KindOps& k, std::string& f) { PutWord(f, k.countWord, -1); }},
      {"count max", [](const KindOps& k, std::string& f) { PutWord(f, k.countWord, INT32_MAX); }},
      {"header size 511", [](const KindOps&, std::string& f) { PutWord(f, 8, 511); }},
      {"header size 0", [](const KindOps&, std::string& f) { PutWord(f, 8, 0); }},
      {"header size negative", [](const KindOps&, std::string& f) { PutWord(f, 8, -512); }},
      {"header beyond the file", [](const KindOps&, std::string& f) { PutWord(f, 8, static_cast<int32_t>(f.size()) + 512); }},
      {"header size max", [](const KindOps&, std::string& f) { PutWord(f, 8, INT32_MAX); }},
      {"count times slot wraps 32 bits", [](const KindOps& k, std::string& f) {
         // 4 x 2^30 is 0 in 32 bits: a file with no slot must not pass for four.
         f.resize(512 + (k.block ? 256 : 0));
         // 2^30 is still positive as a signed 32-bit number and larger than the records, so the
         // sign and minimum checks let it through. Only a size computed in more than 32 bits shows
         // that the slots are absent.
         PutWord(f, k.slotWord, 0x40000000);
         PutWord(f, k.countWord, 4);
       }},
      {"block below 200", [](const KindOps& k, std::string& f) {
         if (k.block) {
           // One below the smallest accepted block size.
           PutWord(f, 12, 199);
         } else {
           PutWord(f, 0, 0x12345678);  // table files have no block: foreign instead
         }
       }},
      {"block beyond the file", [](const KindOps& k, std::string& f) {
         if (k.block) {
           // The block starts after the header, so a block as long as the whole file must end
           // beyond it. Table files are cut inside their header instead.
           PutWord(f, 12, static_cast<int32_t>(f.size()));
         } else {
           f.resize(100);
         }
       }},
  };
}

// Expecting exactly -1 also fails on -2, so for the list-based kinds this covers the emptied list
// as well as the refusal.
TEST(RecordFiles, DamagedFilesAreRefusedWithAnErrorLine) {
  for (const KindOps& k : AllKinds()) {
    for (const Corruption& c : Corruptions()) {
      TempTree t;
      std::string bytes = k.golden;
      c.apply(k, bytes);
      t.File("f", bytes);
      LogCapture log;
      EXPECT_EQ(k.load(t.Win("f")), -1) << k.kind << ": " << c.name;
      EXPECT_TRUE(log.Contains("[ERROR]")) << k.kind << ": " << c.name;
      EXPECT_EQ(t.Read("f"), bytes) << "a load never changes the file";
    }
    // A path that does not exist must be refused too; no error line is demanded for it.
    TempTree t;
    EXPECT_EQ(k.load(t.Win("missing")), -1) << k.kind;
  }
}

// Files that differ from what the handlers write themselves but must still load.
TEST(RecordFiles, AcceptedVariants) {
  TempTree t;
  // A slot larger than the record, and a header larger than 512 bytes.
  {
    std::string f = golden::EquipmentTable();
    std::string wide = f.substr(0, 512);
    PutWord(wide, 12, 600);
    for (int i = 0; i < 2; ++i) {
      // Takes only the 180 record bytes out of each 512-byte golden slot and gives them a new
      // stride of 600.
      std::string slot = f.substr(512 + 512 * i, 180);
      slot.resize(600, '\x7F');  // bytes after the record are ignored
      wide += slot;
    }
    std::string longHeader = f.substr(0, 512) + std::string(512, '\0') + f.substr(512);
    // The header size word has to grow along with the padding, or the first slot would be looked
    // for at byte 512, inside the zeros.
    PutWord(longHeader, 8, 1024);
    for (const std::string& variant : {wide, longHeader}) {
      t.File("e", variant);
      std::vector<EquipmentRecord> list;
      int32_t last = 0;
      ASSERT_TRUE(EquipmentTableHandler().LoadEquipmentTable(t.Win("e"), list, &last));
      ASSERT_EQ(list.size(), 2u);
      // The second record is the telling one: it is found only if the slot size and header size
      // from the file are used for the position.
      EXPECT_EQ(list[1].manufacturer, golden::Manufacturer2());
      EXPECT_EQ(list[1].has_basic_value, 1);
    }
  }
  // A slot whose in-use flag is 0 is passed over; the count still counts it.
  {
    struct Case {
      std::string file;
      // The flag is at the start of the slot except in the equipment table, where the id comes
      // first and moves it to byte 4.
      size_t flagAt;
    } cases[] = {{golden::EquipmentTable(), 512 + 4},
                 {golden::StudyTable(), 512},
                 {golden::SeriesTable(), 512},
                 {golden::ImageTable(), 512}};
    for (Case& c : cases) {
      PutWord(c.file, c.flagAt, 0);
      t.File("u", c.file);
      std::vector<EquipmentRecord> e;
      std::vector<StudyRecord> s;
      std::vector<SeriesRecord> se;
      std::vector<ImageRecord> im;
      int32_t last = 0;
      size_t n = 0;
      // The magic number picks the handler. A file that matched no case would leave n at 0 and
      // fail the check after the switch.
      switch (Word(c.file, 0)) {
        case 256: ASSERT_TRUE(EquipmentTableHandler().LoadEquipmentTable(t.Win("u"), e, &last)); n = e.size();
          EXPECT_EQ(e[0].id, 3); break;
        case 257: ASSERT_TRUE(StudyTableHandler().LoadStudyTable(t.Win("u"), s)); n = s.size();
          EXPECT_EQ(s[0].study_instance_uid, "1.2.3.4"); break;
        case 258: ASSERT_TRUE(SeriesTableHandler().LoadSeriesTable(t.Win("u"), se)); n = se.size(); break;
        case 259: ASSERT_TRUE(ImageTableHandler().LoadImageTable(t.Win("u"), im)); n = im.size(); break;
      }
      EXPECT_EQ(n, 1u) << Word(c.file, 0);
    }
  }
  // Basic values and accompanying-document values share one magic number.
  {
    t.File("BasicValueInfo.dat", golden::ReferenceFile());
    EquipmentInfo e;
    ReferenceValueList list;
    EXPECT_TRUE(ReferenceValueHandler().LoadReferenceValue(t.Win("BasicValueInfo.dat"), e, list));
    EXPECT_EQ(list.GetCount(), 3u);
  }
  // Two result slots with one key are one row with the later slot's texts.
  {
    golden::Bytes block(256), a(512), b(512), c(512);
    block.I32(0, 2).I32(4, 9).I32(8, 1);
    // Slots a and c share the key 3, 0, 5000 and b has 0, 0, 5000. Three slots therefore give two
    // rows: b comes first although it is second in the file, and the other row holds the text and
    // path of c.
    a.I32(0, 3).I32(4, 0).I32(8, 5000).Text(12, 64, "5.10").Text(76, 260, "\\a.png");
    b.I32(0, 0).I32(4, 0).I32(8, 5000).Text(12, 64, "4.0").Text(76, 260, "\\b.png");
    c.I32(0, 3).I32(4, 0).I32(8, 5000).Text(12, 64, "5.20").Text(76, 260, "\\c.png");
    t.File("r", golden::BlockFile(272, 512, block.str(), {a.str(), b.str(), c.str()}));
    TestResult r;
    ASSERT_TRUE(TestResultHandler().LoadTestResult(t.Win("r"), r));
    ASSERT_EQ(r.rows.GetCount(), 2u);
    EXPECT_EQ(r.rows.Items()[0].test_item, 0) << "worksheet order";
    EXPECT_EQ(r.rows.Items()[1].value_text, "5.20");
    EXPECT_EQ(r.rows.Items()[1].image_path, "\\c.png");
  }
  // Empty files of each family.
  {
    ASSERT_TRUE(StudyTableHandler().SaveStudyTable(t.Win("empty.tbl"), {}));
    EXPECT_EQ(t.Read("empty.tbl").size(), 512u);
    // Filled beforehand so that loading zero records visibly clears the list.
    std::vector<StudyRecord> s(2);
    EXPECT_TRUE(StudyTableHandler().LoadStudyTable(t.Win("empty.tbl"), s));
    EXPECT_TRUE(s.empty());
    TestResult r;
    r.test_no = 4;
    ASSERT_TRUE(TestResultHandler().SaveTestResult(t.Win("empty.dat"), r));
    // Header and block are written even without rows: 512 + 256.
    EXPECT_EQ(t.Read("empty.dat").size(), 768u);
    TestResult back;
    // This row must disappear, since a successful load replaces the rows and does not add to them.
    back.rows.SetTestItemResult(TestItemResult{1, 0, 0, "x", ""});
    ASSERT_TRUE(TestResultHandler().LoadTestResult(t.Win("empty.dat"), back));
    EXPECT_EQ(back.test_no, 4);
    EXPECT_EQ(back.rows.GetCount(), 0u);
  }
}

TEST(RecordFiles, FileSizesOfTheTwoSlotSizes) {
  TempTree t;
  std::vector<StudyRecord> studies(3, StudyRecord{});
  std::vector<SeriesRecord> series(3, SeriesRecord{});
  ASSERT_TRUE(StudyTableHandler().SaveStudyTable(t.Win("Study.tbl"), studies));
  ASSERT_TRUE(SeriesTableHandler().SaveSeriesTable(t.Win("Series.tbl"), series));
  // 512 + 3 * 1024: a study record of 736 bytes does not fit in 512, so its slots are twice that.
  // Series records of 208 bytes do fit, which gives 512 + 3 * 512 = 2048.
  EXPECT_EQ(t.Read("Study.tbl").size(), 3584u);
  EXPECT_EQ(t.Read("Series.tbl").size(), 2048u);
}

// Unlike the table loads, which clear their list when they refuse a file, a result load must
// change nothing until the whole file has been accepted.
TEST(RecordFiles, AFailedResultLoadLeavesTheResultAsItWas) {
  TempTree t;
  std::string cut = golden::TestResultFile();
  cut.resize(cut.size() - 10);
  t.File("r", cut);
  TestResult r;
  r.equipment_id = 5;
  r.test_no = 11;
  r.category = 2;
  r.test_date = "2023/01/01";
  r.rows.SetTestItemResult(TestItemResult{0, 0, 5000, "3.3", "\\x.png"});
  // A full copy taken before the call, so fields and rows can be compared with their earlier
  // state.
  const TestResult before = r;
  EXPECT_FALSE(TestResultHandler().LoadTestResult(t.Win("r"), r));
  EXPECT_EQ(r.equipment_id, before.equipment_id);
  EXPECT_EQ(r.test_no, before.test_no);
  EXPECT_EQ(r.category, before.category);
  EXPECT_EQ(r.test_date, before.test_date);
  EXPECT_EQ(r.rows.Items(), before.rows.Items());
}

// With 15 letters before it, "表" would take bytes 16 and 17, so it is dropped whole and byte 16
// stays zero. "A" and eight "ソ" make 17 bytes and keep seven "ソ", 15 bytes. The second byte 5C
// equals a plain backslash, so a single byte does not tell where a character ends.
TEST(RecordFiles, TextsAreCutAfterTheirLastWholeCharacter) {
  // Station Name of the equipment table: 16 bytes. "ソ" is 83 5C, "表" 95 5C.
  struct Case {
    std::string text;
    std::string stored;
  } cases[] = {
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOP"},
      {"ABCDEFGHIJKLMNO表", "ABCDEFGHIJKLMNO"},
      {"ソソソソソソソソ", "ソソソソソソソソ"},
      {"Aソソソソソソソソ", "Aソソソソソソソ"},
      {"\\表\\ソ\\", "\\表\\ソ\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    TempTree t;
    EquipmentRecord r;
    r.id = 1;
    // Without the flag the load would pass over the slot and back.at(0) would throw.
    r.in_use = 1;
    r.station_name = c.text;
    // Four different non-zero bytes in the field right behind the name, at 152 + 16 = 168, reveal
    // a text or zero fill that runs over.
    r.latest_test_no = 0x01020304;
    ASSERT_TRUE(EquipmentTableHandler().SaveEquipmentTable(t.Win("e"), {r}, 1));
    const std::string f = t.Read("e");
    std::string field = f.substr(512 + 152, 16);
    // The rest of the field must be zero-filled. Expected texts may not exceed 16 bytes, or the
    // unsigned subtraction would wrap.
    EXPECT_EQ(field, c.stored + std::string(16 - c.stored.size(), '\0')) << c.text;
    EXPECT_EQ(Word(f, 512 + 168), 0x01020304) << "the next field is untouched";
    std::vector<EquipmentRecord> back;
    int32_t last = 0;
    ASSERT_TRUE(EquipmentTableHandler().LoadEquipmentTable(t.Win("e"), back, &last));
    EXPECT_EQ(back.at(0).station_name, c.stored);
  }
  // A path of 260 bytes fills its field and is read back without running on.
  TempTree t;
  // The differing last letter shows that byte 260 is kept. A full field has no terminating zero,
  // so the load must stop at the field width and not run into the following bytes.
  TestInfo info{3, 1, std::string(259, 'p') + "q"};
  ASSERT_TRUE(TestInfoTableHandler().SaveTestInfoTable(t.Win("ti"), {info, TestInfo{4, 2, "\\x"}}, 4));
  std::vector<TestInfo> back;
  int32_t last = 0;
  ASSERT_TRUE(TestInfoTableHandler().LoadTestInfoTable(t.Win("ti"), back, &last));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], info);
  EXPECT_EQ(back[1].path, "\\x");
}

// Lets one step of the save fail at a time. Whatever the step, the target must keep its old bytes
// and the temporary file must be gone.
TEST(RecordFiles, AFailedSaveLeavesTheEarlierFileByteIdentical) {
  for (const KindOps& k : AllKinds()) {
    for (FileOp op : {FileOp::kOpen, FileOp::kWrite, FileOp::kFlush, FileOp::kClose, FileOp::kRename,
                      FileOp::kReplace}) {
      TempTree t;
      t.File("in", k.golden);
      // An earlier file that differs from the one being saved.
      std::string earlier = k.golden;
      // Changes data in the first slot but neither header nor length, so the target differs from
      // the new contents while its size and counts still agree.
      PutWord(earlier, 512 + (k.block ? 256 : 0) + 8, 0x5A5A5A5A);
      t.File("target", earlier);
      plat::ScopedFileFaults faults;
      plat::InjectFileFault(op, plat::kErrorDiskFull, 1, 0, ".$tmp");
      EXPECT_FALSE(k.resave(t.Win("in"), t.Win("target"))) << k.kind << " op " << int(op);
      // Exactly one hit proves that the step was reached and that the false result comes from the
      // injected error, not from a load that failed earlier.
      EXPECT_EQ(plat::InjectedFaultHits(op), 1) << k.kind << " op " << int(op);
      EXPECT_EQ(t.Read("target"), earlier) << k.kind << " op " << int(op);
      EXPECT_FALSE(t.Has("target.$tmp")) << k.kind << " op " << int(op);
    }
  }
}

TEST(RecordFiles, ASaveKeepsADamagedFileBesideIt) {
  for (const KindOps& k : AllKinds()) {
    TempTree t;
    t.File("in", k.golden);
    // Three bytes short, so the last slot is incomplete and the existing target counts as damaged
    // when the save finds it.
    const std::string cut = k.golden.substr(0, k.golden.size() - 3);
    t.File("out", cut);
    {
      LogCapture log;
      ASSERT_TRUE(k.resave(t.Win("in"), t.Win("out"))) << k.kind;
      EXPECT_EQ(t.Read("out.damaged"), cut) << k.kind;
      EXPECT_TRUE(log.Contains("damaged file kept: " + t.Win("out") + " -> " + t.Win("out.damaged"))) << k.kind;
      EXPECT_EQ(WithoutSaveTime(k, t.Read("out")), WithoutSaveTime(k, k.golden)) << k.kind;
    }
    // A second damaged file does not take the first one's place.
    t.File("out", "foreign");
    // The target is now seven bytes of foreign text. The name out.damaged is already taken, so
    // this one must go to out.damaged.2.
    ASSERT_TRUE(k.resave(t.Win("in"), t.Win("out"))) << k.kind;
    EXPECT_EQ(t.Read("out.damaged"), cut) << k.kind;
    EXPECT_EQ(t.Read("out.damaged.2"), "foreign") << k.kind;
    // A good file is simply replaced.
    ASSERT_TRUE(k.resave(t.Win("in"), t.Win("out"))) << k.kind;
    // The previous save left a valid file, so nothing needs to be set aside.
    EXPECT_FALSE(t.Has("out.damaged.3")) << k.kind;
  }
}

// A child process saves two different results in turn until it is killed;
// whatever moment the kill comes, the file loads as one of the two.
TEST(RecordFiles, AProcessKilledWhileSavingLeavesTheOldOrTheNewFile) {
  TempTree t;
  const std::string path = t.Win("TestResult.dat");
  TestResult a, b;
  a.test_no = 1;
  b.test_no = 2;
  // The third number differs for each i, so no two rows share a key and none are merged. The
  // larger file also gives the kill more writing to interrupt.
  for (int i = 0; i < 40; ++i)
    b.rows.SetTestItemResult(TestItemResult{i % 12, 0, 1000 * i, "v", "\\TestResultDB\\001\\002\\x.png"});
  // Saved before the first fork, so a loadable file exists even if the child is killed before it
  // finishes a save.
  ASSERT_TRUE(TestResultHandler().SaveTestResult(path, a));
  for (int round = 0; round < 8; ++round) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop and so never runs the checks below; only the signal ends
      // it. It starts with b, since 0 % 2 is 0.
      for (int i = 0;; ++i) TestResultHandler().SaveTestResult(path, i % 2 ? a : b);
    }
    // The wait grows from 5 in round 0 to 54 in round 7, so the kill lands at different points of
    // the save.
    plat::Sleep(static_cast<uint32_t>(5 + 7 * round));
    ::kill(child, SIGKILL);
    // The child must be reaped before loading, so that no writer is still at work on the file.
    int status = 0;
    ::waitpid(child, &status, 0);
    TestResult back;
    ASSERT_TRUE(TestResultHandler().LoadTestResult(path, back)) << "round " << round;
    // Number and row count are tested together: the number of one result with the rows of the
    // other would mean a mixed file.
    EXPECT_TRUE((back.test_no == 1 && back.rows.GetCount() == 0) ||
                (back.test_no == 2 && back.rows.GetCount() == b.rows.GetCount()))
        << "round " << round;
  }
}

// Pins the stored byte order by looking at raw bytes, because a put followed by a get would agree
// in any order.
TEST(RecordCodec, FieldsAreLittleEndianAtTheirOffsets) {
  unsigned char buf[32] = {};
  record_codec::PutUInt64(buf, {4, 8}, 0x0102030405060708ull);
  EXPECT_EQ(buf[4], 0x08);
  EXPECT_EQ(buf[11], 0x01);
  EXPECT_EQ(record_codec::GetUInt64(buf, {4, 8}), 0x0102030405060708ull);
  // Index 1 selects the second 8-byte element of the field, bytes 24 to 31. -2.5 is
  // C004000000000000 in hex, so its two top bytes end up last, at 31 and 30.
  record_codec::PutDouble(buf, {16, 16}, -2.5, 1);
  EXPECT_EQ(buf[31], 0xC0);
  EXPECT_EQ(buf[30], 0x04);
  EXPECT_EQ(record_codec::GetDouble(buf, {16, 16}, 1), -2.5);
  // -2 is FFFFFFFE in two's complement, so the lowest byte FE comes first.
  record_codec::PutInt32(buf, {0, 4}, -2);
  EXPECT_EQ(buf[0], 0xFE);
  EXPECT_EQ(buf[3], 0xFF);
}

}  // namespace
