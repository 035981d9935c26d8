// record_dump [--kind K] [--resave OUT] FILE
//
// Shows a record file as the main application reads it: the header words,
// the block and every slot that lies wholly in the file (unused slots too),
// then whether the kind's handler accepts it. With --resave the records the
// handler loaded are saved to OUT by the same handler.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/PackedDateTime.h"
#include "platform/sys/codepage.h"
#include "platform/sys/file.h"
#include "platform/sys/path_boundary.h"
#include "store/EquipmentTableHandler.h"
#include "store/ImageTableHandler.h"
#include "store/RecordFile.h"
#include "store/RecordLayouts.h"
#include "store/ReferenceValueHandler.h"
#include "store/SeriesTableHandler.h"
#include "store/StudyTableHandler.h"
#include "store/TestImageInfoTableHandler.h"
#include "store/TestInfoTableHandler.h"
#include "store/TestResultHandler.h"

namespace {

// Prints a record file from its raw bytes and then has the store's own handler load the same path,
// so both views can be compared. main reads the file into memory, takes the kind from --kind or
// from the first word, and prints header, block and slots through PrintBlock and PrintSlot;
// LoadAndResave then works on the file itself. The kind's name ties these together: KindOf,
// KindOfMagic, PrintSlot and LoadAndResave each test for it, so a new kind has to be added to all
// four. The exit code is 2 for wrong usage or an unreadable file and 1 for a refused load or a
// failed save.
int Usage() {
  std::fprintf(stderr,
               "usage: record_dump [--kind K] [--resave OUT] FILE\n"
               "  K: equipment, study, series, image, test-info, test-image-info, test-result, reference\n");
  return 2;
}

// Tab-separated name=value fields of one line.
class Line {
 public:
  // Collects one output line. The calls return the line itself and can be chained; Add puts a tab
  // before each field, so the head stands first and no tab is left at the end.
  explicit Line(std::string head) : m_text(std::move(head)) {}
  Line& Int(const char* name, int32_t v) { return Add(name, std::to_string(v)); }
  Line& Time(const char* name, PackedDateTime v) { return Add(name, FormatPackedDateTime(v)); }
  Line& Text(const char* name, const std::string& cp932) { return Add(name, plat::Cp932ToUtf8(cp932)); }
  // Seventeen significant digits are enough to get the same double back when the text is read
  // again. A single value is passed by its address with n = 1.
  Line& Doubles(const char* name, const double* v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
      // The longest text, such as -1.2345678901234567e-308, has 24 characters, so 40 bytes leave
      // room to spare.
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v[i]);
      if (i) s += ",";
      s += buf;
    }
    return Add(name, s);
  }
  void Print() const { std::printf("%s\n", m_text.c_str()); }

 private:
  Line& Add(const char* name, const std::string& value) {
    m_text += "\t";
    m_text += name;
    m_text += "=";
    m_text += value;
    return *this;
  }
  std::string m_text;
};

// The type of the local record selects the Decode overload, so the kind must be the one the bytes
// were written as. s must point to a full record; main makes sure of it by comparing the slot size
// with record_bytes. Slots are printed whatever in_use says, and a name that matches no branch
// adds no fields.
void PrintSlot(const std::string& kind, const unsigned char* s, Line& l) {
  namespace rl = record_layout;
  if (kind == "equipment") {
    EquipmentRecord r;
    rl::Decode(s, &r);
    l.Int("id", r.id).Int("in_use", r.in_use).Time("created", r.created).Time("updated", r.updated);
    l.Text("manufacturer", r.manufacturer).Text("model_name", r.model_name).Text("station_name", r.station_name);
    l.Int("latest_test_no", r.latest_test_no).Int("has_accompanying_doc", r.has_accompanying_doc);
    l.Int("has_basic_value", r.has_basic_value);
  } else if (kind == "study") {
    StudyRecord r;
    rl::Decode(s, &r);
    l.Int("in_use", r.in_use).Time("registered", r.registered).Time("updated", r.updated);
    l.Time("study_date_time", r.study_date_time).Text("study_instance_uid", r.study_instance_uid);
    l.Text("study_id", r.study_id).Text("patient_id", r.patient_id).Text("patient_name", r.patient_name);
    l.Int("patient_sex", r.patient_sex).Text("accession_number", r.accession_number);
    l.Text("modality", r.modality).Text("manufacturer", r.manufacturer).Text("model_name", r.model_name);
    l.Text("station_name", r.station_name).Text("study_description", r.study_description);
  } else if (kind == "series") {
    SeriesRecord r;
    rl::Decode(s, &r);
    l.Int("in_use", r.in_use).Time("registered", r.registered).Time("updated", r.updated);
    l.Time("series_date_time", r.series_date_time).Text("series_instance_uid", r.series_instance_uid);
    l.Int("series_number", r.series_number).Text("modality", r.modality);
    l.Text("patient_position", r.patient_position).Text("body_part_examined", r.body_part_examined);
    l.Text("series_description", r.series_description);
  } else if (kind == "image") {
    ImageRecord r;
    rl::Decode(s, &r);
    l.Int("in_use", r.in_use).Time("registered", r.registered).Time("updated", r.updated);
    l.Time("image_date_time", r.image_date_time).Text("sop_instance_uid", r.sop_instance_uid);
    l.Text("sop_class_uid", r.sop_class_uid).Text("transfer_syntax_uid", r.transfer_syntax_uid);
    l.Text("image_type", r.image_type).Text("photometric_interpretation", r.photometric_interpretation);
    l.Int("instance_number", r.instance_number).Int("rows", r.rows).Int("columns", r.columns);
    l.Doubles("pixel_spacing", r.pixel_spacing, 2).Doubles("reconstruction_diameter", &r.reconstruction_diameter, 1);
    l.Doubles("table_height", &r.table_height, 1).Doubles("image_position", r.image_position, 3);
    l.Doubles("image_orientation", r.image_orientation, 6).Doubles("slice_location", &r.slice_location, 1);
    l.Doubles("slice_thickness", &r.slice_thickness, 1).Doubles("gantry_tilt", &r.gantry_tilt, 1);
    l.Doubles("kvp", &r.kvp, 1).Int("xray_tube_current", r.xray_tube_current);
    l.Int("exposure_time", r.exposure_time).Text("convolution_kernel", r.convolution_kernel);
  } else if (kind == "test-info") {
    TestInfo r;
    rl::Decode(s, &r);
    l.Int("test_no", r.test_no).Int("equipment_id", r.equipment_id).Text("path", r.path);
  } else if (kind == "test-image-info") {
    TestImageRecord r;
    rl::Decode(s, &r);
    l.Int("test_no", r.test_no).Int("test_item", r.test_item).Int("thickness_um", r.thickness_um);
    l.Text("path", r.path);
  } else if (kind == "test-result") {
    TestItemResult r;
    rl::Decode(s, &r);
    l.Int("test_item", r.test_item).Int("sub_item", r.sub_item).Int("thickness_um", r.thickness_um);
    l.Text("value_text", r.value_text).Text("image_path", r.image_path);
  } else if (kind == "reference") {
    ReferenceValue r;
    rl::Decode(s, &r);
    l.Int("test_item", r.test_item).Int("sub_item", r.sub_item).Int("thickness_um", r.thickness_um);
    l.Text("value_text", r.value_text);
  }
}

// Called for kinds whose layout has a block. A test result has its own block; any other such kind
// is decoded as the identity of an equipment. main checks that 200 bytes lie in the file from b
// on.
void PrintBlock(const std::string& kind, const unsigned char* b) {
  Line l("block");
  if (kind == "test-result") {
    TestResult r;
    record_layout::DecodeBlock(b, &r);
    l.Int("equipment_id", r.equipment_id).Int("test_no", r.test_no).Int("category", r.category);
    l.Text("test_date", r.test_date).Text("update_date", r.update_date).Text("fix_date", r.fix_date);
    l.Text("safety_manager", r.safety_manager).Text("performer", r.performer);
  } else {
    EquipmentInfo e;
    record_layout::DecodeBlock(b, &e);
    l.Int("equipment_id", e.GetId()).Text("manufacturer", e.m_manufacturer);
    l.Text("model_name", e.m_model_name).Text("station_name", e.m_station_name);
  }
  l.Print();
}

// Serves both as the test of a --kind name and as the way to the layout. The pointers are to
// constants of record_file, so nothing has to be freed; null means an unknown name.
const record_file::Kind* KindOf(const std::string& k) {
  if (k == "equipment") return &record_file::kEquipment;
  if (k == "study") return &record_file::kStudy;
  if (k == "series") return &record_file::kSeries;
  if (k == "image") return &record_file::kImage;
  if (k == "test-info") return &record_file::kTestInfo;
  if (k == "test-image-info") return &record_file::kTestImageInfo;
  if (k == "test-result") return &record_file::kTestResult;
  if (k == "reference") return &record_file::kReference;
  return nullptr;
}

// Goes through the names and asks KindOf for each, so the magic numbers are not repeated here. The
// result "unknown" is a name that KindOf answers with null, which makes main skip block, slots and
// load.
std::string KindOfMagic(int32_t magic) {
  for (const char* k : {"equipment", "study", "series", "image", "test-info", "test-image-info",
                        "test-result", "reference"}) {
    if (KindOf(k)->magic == magic) return k;
  }
  return "unknown";
}

// Loads with the kind's handler; with out non-empty saves what it loaded.
// *records: the records loaded. 0 refused, 1 loaded, 2 loaded but not saved.
template <class Record, class Load, class Save>
int Run(const std::string& in, const std::string& out, size_t* records, Load load, Save save) {
  // extra carries a number from the load to the save for the kinds whose handlers have one, so
  // that it survives the round trip. The lambdas of the other kinds ignore it and it stays 0.
  std::vector<Record> list;
  int32_t extra = 0;
  // A refused load returns before *records is written, so the caller's count keeps its old value.
  if (!load(in, list, &extra)) return 0;
  *records = list.size();
  if (!out.empty() && !save(out, list, extra)) return 2;
  return 1;
}

// Most kinds are plain lists of records and go through Run, where two small lambdas even out the
// differing handler signatures. The handler opens the file by itself and does not use the bytes
// that main has printed.
int LoadAndResave(const std::string& kind, const std::string& in, const std::string& out, size_t* records) {
  if (kind == "equipment") {
    return Run<EquipmentRecord>(
        in, out, records,
        [](auto& p, auto& l, int32_t* e) { return EquipmentTableHandler().LoadEquipmentTable(p, l, e); },
        [](auto& p, auto& l, int32_t e) { return EquipmentTableHandler().SaveEquipmentTable(p, l, e); });
  }
  if (kind == "study") {
    return Run<StudyRecord>(
        in, out, records, [](auto& p, auto& l, int32_t*) { return StudyTableHandler().LoadStudyTable(p, l); },
        [](auto& p, auto& l, int32_t) { return StudyTableHandler().SaveStudyTable(p, l); });
  }
  if (kind == "series") {
    return Run<SeriesRecord>(
        in, out, records, [](auto& p, auto& l, int32_t*) { return SeriesTableHandler().LoadSeriesTable(p, l); },
        [](auto& p, auto& l, int32_t) { return SeriesTableHandler().SaveSeriesTable(p, l); });
  }
  if (kind == "image") {
    return Run<ImageRecord>(
        in, out, records, [](auto& p, auto& l, int32_t*) { return ImageTableHandler().LoadImageTable(p, l); },
        [](auto& p, auto& l, int32_t) { return ImageTableHandler().SaveImageTable(p, l); });
  }
  if (kind == "test-info") {
    return Run<TestInfo>(
        in, out, records,
        [](auto& p, auto& l, int32_t* e) { return TestInfoTableHandler().LoadTestInfoTable(p, l, e); },
        [](auto& p, auto& l, int32_t e) { return TestInfoTableHandler().SaveTestInfoTable(p, l, e); });
  }
  if (kind == "test-image-info") {
    return Run<TestImageRecord>(
        in, out, records,
        [](auto& p, auto& l, int32_t*) { return TestImageInfoTableHandler().LoadTestImageInfoTable(p, l); },
        [](auto& p, auto& l, int32_t) { return TestImageInfoTableHandler().SaveTestImageInfoTable(p, l); });
  }
  if (kind == "test-result") {
    // The block belongs to this result and has to be saved with the rows, so the whole object is
    // loaded and saved instead of a list as in Run.
    TestResult r;
    if (!TestResultHandler().LoadTestResult(in, r)) return 0;
    *records = r.rows.GetCount();
    if (!out.empty() && !TestResultHandler().SaveTestResult(out, r)) return 2;
    return 1;
  }
  if (kind == "reference") {
    // The equipment read from the file is kept beside the values because the save needs both.
    EquipmentInfo e;
    ReferenceValueList l;
    if (!ReferenceValueHandler().LoadReferenceValue(in, e, l)) return 0;
    *records = l.GetCount();
    if (!out.empty() && !ReferenceValueHandler().SaveReferenceValue(out, e, l)) return 2;
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind, resave, file;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // With --kind or --resave as the last word the value is missing; the word then falls through
    // to the test for a leading dash and ends with the usage text.
    if (a == "--kind" && i + 1 < argc) {
      kind = argv[++i];
      if (!KindOf(kind)) return Usage();
    } else if (a == "--resave" && i + 1 < argc) {
      resave = argv[++i];
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      // An unknown option is refused instead of being taken for the file. A lone "-" passes as a
      // file name.
      return Usage();
    } else if (file.empty()) {
      // The first plain word is the file; a second one ends with the usage text, so options may
      // stand before or after it.
      file = a;
    } else {
      return Usage();
    }
  }
  if (file.empty()) return Usage();

  // Paths from the command line are system paths; the program's are CP932
  // with backslashes.
  const std::string path = plat::FromSystemPath(file);
  // An empty name is kept empty, as it means further down that nothing is to be saved.
  const std::string out = resave.empty() ? std::string() : plat::FromSystemPath(resave);
  std::string bytes;
  {
    // The braces end the life of f here, so this handle is gone before the kind's handler opens
    // the same path or saves over it.
    plat::File f;
    uint64_t size = 0;
    // The size is limited before the memory is taken, since the whole file is held at once.
    if (!f.OpenRead(path) || !f.GetSize(&size) || size > static_cast<uint64_t>(INT32_MAX)) {
      std::fprintf(stderr, "record_dump: cannot read %s\n", file.c_str());
      return 2;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    // A read that succeeds but delivers fewer bytes is refused too; otherwise the rest of the
    // buffer would be shown as zeros from the file.
    if (!f.Read(bytes.data(), bytes.size(), &done) || done != bytes.size()) {
      std::fprintf(stderr, "record_dump: cannot read %s\n", file.c_str());
      return 2;
    }
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const uint64_t size = bytes.size();
  // Reads the 32-bit word at byte 4 * i without a check of its own, so callers must keep i below
  // words.
  auto word = [&](uint32_t i) { return record_codec::GetWord(data, 4 * i); };
  // Counts whole words up to 128, which are the first 512 bytes. A file of 102 bytes has 25 words,
  // and its last 2 bytes are not shown.
  const uint32_t words = static_cast<uint32_t>(size / 4 < 128 ? size / 4 : 128);
  // A given kind wins over the magic, so a file with a damaged first word can still be shown. An
  // empty file has no first word to look at.
  if (kind.empty()) kind = words > 0 ? KindOfMagic(word(0)) : "unknown";

  std::printf("kind=%s\nsize=%llu\n", kind.c_str(), static_cast<unsigned long long>(size));
  for (uint32_t i = 0; i < words; ++i) {
    // The first seven words are shown even when they are 0; after that the zeros are left out to
    // keep the list short.
    if (i <= 6 || word(i) != 0) std::printf("w%u=%d\n", i, word(i));
  }
  const record_file::Kind* k = KindOf(kind);
  // The lines below read words 2 to 4, which a shorter file does not have.
  if (k != nullptr && words >= 6) {
    // The sizes come from the file and may be anything. In 64 bits the sums below cannot overflow,
    // even with words near the 32-bit limit.
    const int64_t header = word(2);
    const int64_t block = k->block ? word(3) : 0;
    // In a kind with a block, word 3 is the size of the block and word 4 that of a slot; without a
    // block the slot size moves up to word 3.
    const int64_t slot = k->block ? word(4) : word(3);
    // A header shorter than 512 bytes or one that ends beyond the file gives no usable start, so
    // neither block nor slots are printed.
    if (header >= 512 && header <= static_cast<int64_t>(size)) {
      if (k->block && header + 200 <= static_cast<int64_t>(size)) PrintBlock(kind, data + header);
      // A slot at least as long as the record keeps PrintSlot from reading past the slot. It also
      // keeps out zero and negative sizes, with which the loop below would not move forward.
      if (block >= 0 && slot >= static_cast<int64_t>(k->record_bytes)) {
        int64_t at = header + block;
        // Runs while a whole slot fits. With a header of 512, a block of 200, slots of 100 and a
        // size of 1000, slots 0 and 1 start at 712 and 812; the next would end at 1012 and is left
        // out.
        for (int64_t i = 0; at + slot <= static_cast<int64_t>(size); ++i, at += slot) {
          Line l("slot=" + std::to_string(i));
          PrintSlot(kind, data + at, l);
          l.Print();
        }
      }
    }
  }
  size_t records = 0;
  // The load is tried even when no slot could be printed, as the verdict belongs to the handler
  // and not to the checks above.
  const int result = k ? LoadAndResave(kind, path, out, &records) : 0;
  if (result == 0) {
    std::printf("load=refused\n");
    return 1;
  }
  std::printf("load=ok records=%zu\n", records);
  // The load has succeeded in this case, so load=ok is already printed, and the failed save shows
  // in the message and the exit code.
  if (result == 2) {
    std::fprintf(stderr, "record_dump: saving %s failed\n", resave.c_str());
    return 1;
  }
  return 0;
}
