// `dicom_probe dicomdir` on a DICOMDIR made by dcmmkdir prints the tree that
// dcmdump shows for it: the expected lines are built from dcmdump's listing
// of the directory records, followed through their offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dicom/tree/StudyTreeFixtures.h"

namespace {

// Runs the command through the shell and returns its standard output. The status is the raw value
// from pclose, in which 0 means a normal exit with code 0. The pipe is read to its end before
// pclose, so the command is not cut off while it still writes.
std::string Capture(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  *status = pclose(pipe);
  return out;
}

// A closing newline adds no empty entry, so the number of entries can be compared with the number
// of printed lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// One directory record as dcmdump lists it.
struct Record {
  std::string type;
  std::map<std::string, std::string> values;  // "gggg,eeee" -> value text
  std::string Get(const std::string& tag) const {
    auto it = values.find(tag);
    return it == values.end() ? std::string() : it->second;
  }
  // The leading 0 turns an absent tag into offset 0, which means no record, where stoul would
  // throw on an empty string. It changes no number: "0396" is read in base 10 as 396.
  uint32_t Offset(const std::string& tag) const { return static_cast<uint32_t>(std::stoul("0" + Get(tag))); }
};

struct Listing {
  uint32_t root = 0;
  std::map<uint32_t, Record> records;  // by item offset
};

// dcmdump gives each directory record an item line with its type, then a comment line with its
// offset, then its elements. The type waits in pendingType until the offset is known, because the
// offset is the map key.
Listing ParseDcmdump(const std::string& dump) {
  Listing listing;
  const std::regex item(R"(^\s*\(fffe,e000\) na "Directory Record" (\S+))");
  const std::regex offset(R"(^\s*#\s+offset=\$(\d+))");
  const std::regex element(R"(^\s*\(([0-9a-f]{4},[0-9a-f]{4})\) (\w\w) (.*)$)");
  Record* current = nullptr;
  std::string pendingType;
  std::smatch m;
  for (const std::string& line : Lines(dump)) {
    // Item lines are tested first, since the element pattern would match them too: fffe,e000 looks
    // like a tag and na like a VR.
    if (std::regex_search(line, m, item)) {
      pendingType = m[1];
      // Until the next offset line, elements belong to no record rather than to the one before.
      current = nullptr;
    } else if (std::regex_search(line, m, offset)) {
      // The pointer stays good while more records are added, because std::map does not move its
      // nodes.
      current = &listing.records[static_cast<uint32_t>(std::stoul(m[1]))];
      current->type = pendingType;
    } else if (std::regex_search(line, m, element)) {
      std::string rest = m[3];
      std::string value;
      // There are three forms of value: [P001] gives P001, a bare number such as 396 ends at the
      // first blank, and (no value available) leaves an empty string.
      if (!rest.empty() && rest[0] == '[') {
        value = rest.substr(1, rest.find(']') - 1);
      } else if (rest.rfind("(no value", 0) != 0) {
        value = rest.substr(0, rest.find(' '));
      }
      if (m[1] == "0004,1200") listing.root = static_cast<uint32_t>(std::stoul(value));
      if (current != nullptr) current->values[m[1]] = value;
    }
  }
  return listing;
}

// 20240501 becomes 2024/05/01. Parts that the text is too short for count as 0, so an empty date
// gives 0000/00/00.
std::string DateText(const std::string& da) {
  auto part = [&](size_t at, size_t n) { return da.size() >= at + n ? std::atoi(da.substr(at, n).c_str()) : 0; };
  char out[32];
  std::snprintf(out, sizeof out, "%04d/%02d/%02d", part(0, 4), part(4, 2), part(6, 2));
  return out;
}

// 100203 becomes 10:02:03 and 1002 becomes 10:02:00; a fraction of a second is ignored.
std::string TimeText(const std::string& tm) {
  auto part = [&](size_t at) { return tm.size() >= at + 2 ? std::atoi(tm.substr(at, 2).c_str()) : 0; };
  char out[32];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", part(0), part(2), part(4));
  return out;
}

// The tree the records describe, in the order the records are met.
struct Expected {
  struct Series {
    std::string line;
    std::vector<std::string> images;
    std::map<std::string, int> imageIds;
  };
  struct Study {
    int patient;
    std::string line;
    std::vector<Series> series;
    std::map<std::string, size_t> seriesByUid;
  };
  std::vector<std::pair<std::string, std::string>> patientKeys;  // ID, name
  std::vector<std::string> patientLines;
  std::vector<Study> studies;
  std::map<std::string, size_t> studyByUid;
  std::string folder;  // the DICOMDIR's folder, program form, with "\"

  // Follows one chain of siblings through 0004,1400 and calls itself for a lower level through
  // 0004,1420. The patient is a 1-based id, while study and series are 0-based indexes. All three
  // are passed by value, so what a lower level sets does not leak back into this one. An entry
  // whose key was met before is reused and keeps its first line. An offset without a record makes
  // at() throw.
  void Walk(const Listing& listing, uint32_t offset, int patient, int study, int series) {
    while (offset != 0) {
      const Record& r = listing.records.at(offset);
      offset = r.Offset("0004,1400");
      if (r.type == "PATIENT") {
        std::pair<std::string, std::string> key{r.Get("0010,0020"), r.Get("0010,0010")};
        auto it = std::find(patientKeys.begin(), patientKeys.end(), key);
        if (it == patientKeys.end()) {
          patientKeys.push_back(key);
          patientLines.push_back("PATIENT id=" + std::to_string(patientKeys.size()) + " PatientID=[" + key.first +
                                 "] PatientName=[" + key.second + "] sex=-1");
          // push_back may have moved the elements, so the iterator is taken anew.
          it = patientKeys.end() - 1;
        }
        patient = static_cast<int>(it - patientKeys.begin()) + 1;
      } else if (r.type == "STUDY") {
        const std::string uid = r.Get("0020,000d");
        if (!studyByUid.count(uid)) {
          // The index is stored before push_back, so size() is the place the new study will get;
          // its printed id is one higher.
          studyByUid[uid] = studies.size();
          studies.push_back({patient,
                             "  STUDY id=" + std::to_string(studies.size() + 1) + " uid=[" + uid + "] StudyID=[" +
                                 r.Get("0020,0010") + "] date=[" + DateText(r.Get("0008,0020")) + "] time=[" +
                                 TimeText(r.Get("0008,0030")) + "] accession=[" + r.Get("0008,0050") + "]",
                             {},
                             {}});
        }
        study = static_cast<int>(studyByUid[uid]);
      } else if (r.type == "SERIES") {
        // A SERIES with no STUDY above it still has study -1, which at() turns into an exception.
        Study& s = studies.at(static_cast<size_t>(study));
        const std::string uid = r.Get("0020,000e");
        if (!s.seriesByUid.count(uid)) {
          s.seriesByUid[uid] = s.series.size();
          s.series.push_back({"    SERIES id=" + std::to_string(s.series.size() + 1) + " uid=[" + uid + "] number=" +
                                  std::to_string(std::atoi(r.Get("0020,0011").c_str())) + " modality=[" +
                                  r.Get("0008,0060") + "]",
                              {},
                              {}});
        }
        series = static_cast<int>(s.seriesByUid[uid]);
      } else if (r.type == "IMAGE") {
        Series& s = studies.at(static_cast<size_t>(study)).series.at(static_cast<size_t>(series));
        const std::string uid = r.Get("0004,1511");
        if (!s.imageIds.count(uid)) {
          s.imageIds[uid] = static_cast<int>(s.images.size()) + 1;
          s.images.push_back("      IMAGE id=" + std::to_string(s.images.size() + 1) + " uid=[" + uid + "] number=" +
                             std::to_string(std::atoi(r.Get("0020,0013").c_str())) + " path=[" + folder +
                             r.Get("0004,1500") + "]");
        }
      }
      const uint32_t lower = r.Offset("0004,1420");
      if (lower != 0) Walk(listing, lower, patient, study, series);
    }
  }

  // Image counts are added here because they are not known until the walk is over. Entries keep
  // the order in which they were met, without sorting by number.
  std::vector<std::string> Print() const {
    std::vector<std::string> out;
    for (size_t p = 0; p < patientLines.size(); ++p) {
      out.push_back(patientLines[p]);
      for (const Study& s : studies) {
        if (s.patient != static_cast<int>(p) + 1) continue;
        out.push_back(s.line);
        for (const Series& series : s.series) {
          out.push_back(series.line + " images=" + std::to_string(series.images.size()));
          out.insert(out.end(), series.images.begin(), series.images.end());
        }
      }
    }
    return out;
  }
};

}  // namespace

TEST(DicomProbeDicomDirTest, PrintsTheTreeThatDcmdumpShows) {
  const std::string probe = std::string(QUINTARA_BINARY_DIR) + "/tools/dicom_probe/dicom_probe";
  ASSERT_TRUE(fixture::HaveDcmtk()) << "dcmtk is not installed: run scripts/install-deps";
  ASSERT_TRUE(std::filesystem::exists(probe)) << "dicom_probe is not built: " << probe;

  fixture::ScratchFolder folder;
  struct File {
    const char* name;
    const char* patient;
    const char* study;
    int series, instance;
  } files[] = {
      {"A/IMG1", "P001", "1.2.392.1", 1, 2}, {"A/IMG2", "P001", "1.2.392.1", 1, 1},
      {"A/IMG3", "P001", "1.2.392.1", 3, 1}, {"B/IMG1", "P001", "1.2.392.2", 1, 5},
      {"C/IMG1", "P002", "1.2.392.3", 2, 7}, {"C/D/IMG2", "P002", "1.2.392.3", 2, 8},
  };
  int sop = 0;
  for (const File& f : files) {
    fixture::CtImage c;
    c.patientId = f.patient;
    c.patientName = std::string("NAME^") + f.patient;
    c.studyUid = f.study;
    c.seriesNumber = f.series;
    // The series UID extends the study UID: A/IMG3 gets 1.2.392.1.3.
    c.seriesUid = c.studyUid + "." + std::to_string(f.series);
    c.instanceNumber = f.instance;
    c.sopUid = "1.2.392.9." + std::to_string(++sop);
    fixture::WriteFile(folder.Sub(f.name), fixture::CtImageFile(c));
  }
  ASSERT_TRUE(fixture::MakeDicomDir(folder.Path()));
  const std::string dicomdir = folder.Sub("DICOMDIR");

  int status = -1;
  // +L makes dcmdump print long values in full, and the quotes keep a path with blanks together as
  // one argument.
  const std::string dump = Capture("dcmdump -q +L '" + dicomdir + "'", &status);
  ASSERT_EQ(status, 0) << dump;
  const Listing listing = ParseDcmdump(dump);
  ASSERT_NE(listing.root, 0u);
  ASSERT_EQ(listing.records.size(), 2u + 3u + 4u + 6u);  // patients, studies, series, images
  Expected expected;
  expected.folder = fixture::Win(folder.Path()) + "\\";
  // Patient 0 and the indexes -1 say that no parent has been met yet.
  expected.Walk(listing, listing.root, 0, -1, -1);

  const std::string printed = Capture("'" + probe + "' dicomdir '" + dicomdir + "'", &status);
  EXPECT_EQ(status, 0);
  const std::vector<std::string> lines = Lines(printed);
  EXPECT_EQ(lines, expected.Print());
  // One line for each record, 2 + 3 + 4 + 6, and nothing else in the output.
  EXPECT_EQ(lines.size(), 15u);
}
