// quintara-cli --root DIR COMMAND ...
//
// The application controller without a window, for reviewers and end-to-end
// tests: each run sets up the folders of the installed tree DIR, reads
// "Quintara.ini", loads the database and runs one command.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/PathController.h"
#include "core/StringHelper.h"
#include "dicom/tree/DicomImageInfo.h"
#include "dicom/tree/DicomSeriesInfo.h"
#include "dicom/tree/DicomStudyInfo.h"
#include "dicom/tree/DicomTreeCreator.h"
#include "platform/sys/codepage.h"
#include "platform/sys/debug_output.h"
#include "platform/sys/path_boundary.h"
#include "store/AppController.h"
#include "store/EquipmentInfo.h"
#include "store/LocalDbController.h"
#include "tools/common/DatabaseListing.h"
#include "tools/common/TraceToStderr.h"

namespace {

// Runs one command of the application per process: main splits the command line with ParseArgs,
// prepares one AppController and hands it to the handler of the command, whose return value
// becomes the exit code. All state between the steps lives in that controller, so order matters:
// equipment, category and current test result are set before anything is recorded, and the images
// are checked before they are analysed. Except for analyze, folders, settings and database are set
// up first. Exit code 2 stands for wrong usage or an unusable file, 1 for a step that was refused
// or failed.
int Usage() {
  std::fprintf(stderr,
               "usage: quintara-cli --root DIR import [PATH...]\n"
               "       quintara-cli --root DIR list\n"
               "       quintara-cli --root DIR record --equipment ID --category C --item N --thickness UM\n"
               "                    [--sub S] [--no-save] --text TEXT [FILE...]\n"
               "       quintara-cli --root DIR approve --equipment ID --safety NAME --performer NAME\n"
               "       quintara-cli --root DIR delete (--study ID | --series ST:SE | --images ST:SE:ID[,ID...]) [--yes]\n"
               "       quintara-cli [--root DIR] analyze --item N [--thickness UM] FILE...\n"
               "       quintara-cli --root DIR record --equipment ID --category C --item N [--thickness UM]\n"
               "                    [--value1 V --value2 V] FILE...\n"
               "       quintara-cli --root DIR csv OUT --equipment ID --category C --item N [--thickness UM] FILE...\n");
  return 2;
}

// The controller keeps its texts in CP932 and its paths in its own form, so texts pass through
// Utf8 and paths through Sys on their way to the terminal or to a file stream.
std::string Utf8(const std::string& cp932) { return plat::Cp932ToUtf8(cp932); }
std::string Sys(const std::string& path) { return plat::ToSystemPath(path); }

// Answers the confirmation of a deletion: Yes only when asked to.
class ScriptedPrompt : public IUserPrompt {
 public:
  explicit ScriptedPrompt(bool yes) : m_yes(yes) {}
  // A yes/no question follows the --yes flag; other sets of buttons get the default answer. The
  // question itself goes to standard error, so standard output keeps just the result lines.
  Answer Ask(const std::string& text, Buttons buttons, Icon, Answer defaultAnswer) override {
    std::fprintf(stderr, "prompt: %s\n", Utf8(text).c_str());
    if (buttons == kYesNo) return m_yes ? kAnswerYes : kAnswerNo;
    return defaultAnswer;
  }

 private:
  bool m_yes;
};

// Items 0 to 6 are measured on their images; 7 and 8 are read on an image.
constexpr int32_t kLastMeasuredItem = 6;
// Record refuses these items when no FILE is given. For item 9 and above the images are optional.
bool IsImageItem(int32_t item) { return item >= 0 && item <= 8; }

// The whole text must be one decimal number: "12x" leaves end at the x and fails. An empty text
// leaves end at the terminator, as a good number does, and so has its own test. On failure *out is
// untouched, which lets callers keep the default they set.
bool ParseInt(const std::string& text, int32_t* out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// "--name value" options and the remaining words.
struct Args {
  // The keys keep their dashes, as in "--item". A handler asks Has before options.at, since at
  // throws for a missing key.
  std::map<std::string, std::string> options;
  std::vector<std::string> flags;
  std::vector<std::string> words;
  bool Has(const char* name) const { return options.count(name) != 0; }
  bool Flag(const char* name) const {
    for (const auto& f : flags)
      if (f == name) return true;
    return false;
  }
};

// An option named in valued takes the next word whatever it looks like, so "--item -1" works and
// "--text --yes" stores "--yes" as the text. Other words that begin with "--" become flags, and
// the rest stay in words in their order. Given twice, an option keeps its last value. False means
// that a valued option stands at the end without its value.
bool ParseArgs(int argc, char** argv, int from, const std::vector<std::string>& valued, Args* a) {
  for (int i = from; i < argc; ++i) {
    std::string s = argv[i];
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    if (s.rfind("--", 0) == 0) {
      bool takesValue = false;
      for (const auto& v : valued) takesValue |= v == s;
      if (takesValue) {
        if (i + 1 >= argc) return false;
        a->options[s] = argv[++i];
      } else {
        a->flags.push_back(s);
      }
    } else {
      a->words.push_back(s);
    }
  }
  return true;
}

// The folders of the installed tree that the database and the import work
// in, made when missing: on a fresh root the first import finds its
// received-files folder and the database loads as a new, empty one.
bool MakeFolders(AppController& c) {
  for (const std::string* folder : {&c.m_data_folder, &c.m_test_result_db_folder, &c.m_study_db_folder,
                                    &c.m_receive_folder}) {
    // A folder that exists is left as it is; the first one that cannot be made ends the run before
    // the database is read.
    if (!PathController::ExistFolder(*folder) && !PathController::CreateFolder(*folder)) {
      std::fprintf(stderr, "quintara-cli: cannot make the folder %s\n", Sys(*folder).c_str());
      return false;
    }
  }
  return true;
}

void ListDatabase(AppController& c) {
  tools::PrintDatabase(*c.m_equipment_manager.GetContainer(), c.m_study_db, c.m_study_db_folder);
}

// The registered image of the file's SOP Instance UID, or null.
DicomImageInfo* RegisteredImageOf(AppController& c, const std::string& file) {
  // The file is read into a scratch tree just to learn its UID, so the study database is not
  // changed by the lookup. The tree ends with this function; the pointer returned is to a record
  // of c.m_study_db.
  DicomTreeManager scratch;
  DicomTreeCreator creator;
  if (!creator.CreateDicomFileTree({file}, &scratch) || scratch.GetDicomStudyInfoCount() == 0) return nullptr;
  DicomStudyInfo* s = scratch.GetDicomStudyInfoByIndex(0);
  // A study without a series, or a series without an image, has no first element to read the UID
  // from.
  if (s->m_series.GetCount() == 0 || s->m_series.GetByIndex(0)->m_images.GetCount() == 0) return nullptr;
  const std::string uid = s->m_series.GetByIndex(0)->m_images.GetByIndex(0)->SOPInstanceUID;
  // The search walks every study, series and image until the UID matches, and the first match
  // wins. The place of the file on disk plays no part: a copy elsewhere finds the same record.
  for (int32_t i = 0; i < c.m_study_db.GetDicomStudyInfoCount(); ++i) {
    DicomStudyInfo* st = c.m_study_db.GetDicomStudyInfoByIndex(i);
    for (int32_t j = 0; j < st->m_series.GetCount(); ++j) {
      DicomSeriesInfo* se = st->m_series.GetByIndex(j);
      for (int32_t k = 0; k < se->m_images.GetCount(); ++k)
        if (se->m_images.GetByIndex(k)->SOPInstanceUID == uid) return se->m_images.GetByIndex(k);
    }
  }
  return nullptr;
}

// A 1 x 1 grey PNG standing in for the capture of the result page.
bool WriteStandInPng(const std::string& path) {
  static const unsigned char kPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00, 0x00, 0x3A, 0x7E, 0x9B,
      0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0x68, 0x00, 0x00, 0x00,
      0x82, 0x00, 0x81, 0xDD, 0x43, 0x6A, 0xF4, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE,
      0x42, 0x60, 0x82};
  // Opening an output stream does not create missing folders, so the folder has to be there first.
  PathController::CreateFolder(PathInfo(path).GetFolderPath());
  std::ofstream out(Sys(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(kPng), sizeof kPng);
  // A stream that could not be opened ignores the write and stays in its failed state, so this one
  // test covers the open as well.
  return static_cast<bool>(out);
}

// Shows the controller's messages on standard error; answers OK.
class StderrPrompt : public IUserPrompt {
 public:
  Answer Ask(const std::string& text, Buttons, Icon, Answer defaultAnswer) override {
    std::fprintf(stderr, "%s\n", Utf8(text).c_str());
    // The answer does not depend on the buttons, so the run does not stop to wait for a user.
    return defaultAnswer;
  }
};

// Works like ParseInt, with the whole text as one number. strtod also reads "inf" and "nan" and
// turns 1e999 into infinity; the finite test refuses these, so they cannot reach a worksheet as
// values.
bool ParseDouble(const std::string& text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The image records of the files, in the given order; exit code 0, or 2
// for a file that is no readable DICOM image, 1 for an image of another
// kind (not measurable). With registered, the records of the study
// database; else records made as an import makes them, in a worklist of
// their own.
int ImageRecordsOf(AppController& c, const std::vector<std::string>& files, bool registered,
                   std::vector<DicomImageInfo*>* images) {
  // The records are pushed one per file and in file order, so images[i] belongs to files[i];
  // OneSeries relies on this for its messages. Refusing an empty list here also lets RunAnalysis
  // use images[0] without a test.
  if (files.empty()) return Usage();
  for (const std::string& f : files) {
    DicomImageInfo* im = nullptr;
    if (registered) {
      im = RegisteredImageOf(c, plat::FromSystemPath(f));
      if (im == nullptr) {
        std::fprintf(stderr, "quintara-cli: not a registered image: %s\n", f.c_str());
        return 2;
      }
    } else {
      // Each file gets a creator of its own, so outcome[0] speaks of this file. The worklist is
      // shared by all of them, which lets files of one series gather under one series record.
      const std::string path = plat::FromSystemPath(f);
      DicomTreeCreator creator;
      creator.CreateDicomFileTree({path}, &c.m_worklist);
      const std::vector<int32_t> outcome = creator.GetFileOutcomes();
      // An empty list of outcomes counts as no outcome and ends below as an unreadable file.
      const int32_t o = outcome.empty() ? DicomTreeCreator::kOutcomeNone : outcome[0];
      if (o == DicomTreeCreator::kOutcomeNoCtImage) {
        // Another SOP class: the selection refuses it as the page would.
        std::fprintf(stderr, "%s\n", Utf8("計測に使用できない画像データです。").c_str());
        return 1;
      }
      if (o != DicomTreeCreator::kOutcomeRegistered && o != DicomTreeCreator::kOutcomeFound) {
        std::fprintf(stderr, "quintara-cli: not a readable DICOM image: %s\n", f.c_str());
        return 2;
      }
      // The creator gives an outcome but no record, so the record is looked up by its full path.
      // The outer loops stop once it is found.
      for (int32_t i = 0; i < c.m_worklist.GetDicomStudyInfoCount() && im == nullptr; ++i) {
        DicomStudyInfo* st = c.m_worklist.GetDicomStudyInfoByIndex(i);
        for (int32_t j = 0; j < st->m_series.GetCount() && im == nullptr; ++j) {
          DicomSeriesInfo* se = st->m_series.GetByIndex(j);
          for (int32_t k = 0; k < se->m_images.GetCount(); ++k)
            if (se->m_images.GetByIndex(k)->GetFullPath() == path) im = se->m_images.GetByIndex(k);
        }
      }
      // A good outcome is not enough: when no record carries exactly this path, there is nothing
      // to measure and the file is refused like an unreadable one.
      if (im == nullptr) {
        std::fprintf(stderr, "quintara-cli: not a readable DICOM image: %s\n", f.c_str());
        return 2;
      }
    }
    images->push_back(im);
  }
  return 0;
}

// The selection is given one series, as the page's lists show one: a file of
// another series would be looked up by its id (ids are numbered per series)
// among the first file's images, and another image measured in its place.
// Names every file of another series, then ends as the selection does.
bool OneSeries(const std::vector<DicomImageInfo*>& images, const std::vector<std::string>& files) {
  bool one = true;
  for (size_t i = 1; i < images.size(); ++i) {
    // Everything is compared with the first file, whose study and series ids RunAnalysis later
    // passes to CheckImage for the whole selection. With files of series A, B, A, the second alone
    // is named.
    if (images[i]->m_study_info_id != images[0]->m_study_info_id ||
        images[i]->m_series_info_id != images[0]->m_series_info_id) {
      std::fprintf(stderr, "quintara-cli: %s is of another series than %s\n", files[i].c_str(), files[0].c_str());
      one = false;
    }
  }
  if (!one) std::fprintf(stderr, "%s\n", Utf8("エラー：データ不整合です。").c_str());
  return one;
}

// What the image selection page's Next runs for the item: the selection
// rules, then the analysis. Prints the values, the error number and the rows.
int RunAnalysis(AppController& c, const Args& a, const std::vector<std::string>& files, bool registered) {
  // Shared by analyze, csv and record. The steps build on each other: find the records, check that
  // they are of one series, override the thickness, let CheckImage take the selection, then run
  // Analysis on what the controller now holds. The results stay in the controller, where
  // SaveTestItemCsv and RecordWorksheet are called after it.
  int32_t item = 0, thickness = 0;
  if (!a.Has("--item") || !ParseInt(a.options.at("--item"), &item) ||
      (a.Has("--thickness") && !ParseInt(a.options.at("--thickness"), &thickness))) {
    return Usage();
  }
  std::vector<DicomImageInfo*> images;
  if (int rc = ImageRecordsOf(c, files, registered, &images)) return rc;
  // Item 3 is exempt because its images are added one at a time with their own study and series
  // ids, so no id is looked up in a foreign series.
  if (item != 3 && !OneSeries(images, files)) return 1;
  // The option is in micrometres and replaces the thickness in the records in memory: 1250 becomes
  // 1.25. Dividing by 1000.0 keeps the fraction that an integer division would drop. It must
  // happen before CheckImage and Analysis are called.
  if (a.Has("--thickness"))
    for (DicomImageInfo* im : images) im->SliceThickness = thickness / 1000.0;
  // The controller holds a pointer to this local object, so it is taken back right after the
  // check, before any return can leave it dangling.
  StderrPrompt prompt;
  c.SetUserPrompt(&prompt);
  c.m_test_item = item;
  bool ok;
  if (item == 3) {
    // The axial selection is a list in the controller that grows with every call, so it is emptied
    // first. CheckImage then gets zeros and no ids, as the selection is already in place.
    c.ClearAxialSelectImage();
    for (DicomImageInfo* im : images) c.AddAxialSelectImage(im->m_study_info_id, im->m_series_info_id, {im->m_image_info_id});
    ok = c.CheckImage(0, 0, {});
  } else {
    std::vector<int32_t> ids;
    for (DicomImageInfo* im : images) ids.push_back(im->m_image_info_id);
    ok = c.CheckImage(images[0]->m_study_info_id, images[0]->m_series_info_id, ids);
  }
  c.SetUserPrompt(nullptr);
  if (!ok) return 1;
  ok = c.Analysis();
  // The marker for a value that could not be measured is printed as the word "error", so that it
  // cannot be taken for a measurement.
  auto value = [](double v) { return v == ImageAnalysis::kInvalidValue ? std::string("error") : FormatString("%.6f", v); };
  // Values, error number and rows are printed before the outcome is tested, so a failed analysis
  // still shows how far it got.
  std::printf("value1=%s\nvalue2=%s\nerror_no=%d\n", value(c.m_result_value1).c_str(), value(c.m_result_value2).c_str(),
              c.m_error_no);
  for (const auto& row : c.m_result_rows) {
    std::string line;
    // The cells are joined by tabs with none before the first, so a row of three cells has two
    // tabs.
    for (size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + row[i];
    std::printf("row=%s\n", Utf8(line).c_str());
  }
  if (!ok) {
    // Error 11 has its own message, that the target was not found; any other failure gets the
    // general one.
    std::fprintf(stderr, "%s\n", Utf8(c.m_error_no == 11 ? "ターゲットが見つかりません。" : "計測できませんでした。").c_str());
    return 1;
  }
  return 0;
}

// Every word is a file here, and false makes RunAnalysis read the files into the worklist, so they
// need not be registered in the study database.
int Analyze(AppController& c, const Args& a) { return RunAnalysis(c, a, a.words, false); }

// The analysis of the files, then the worksheet rows of its values.
int RecordAnalysis(AppController& c, const Args& a) {
  // The arguments are all checked before the controller is touched. After that the order is fixed:
  // select the equipment, set the category, set up the current result, analyse, and then write the
  // worksheet from the results in the controller.
  int32_t equipment = 0, category = 0, item = 0;
  double v1 = 0, v2 = 0;
  // One of the two options is enough to set this, and the next test then asks for both, so a lone
  // --value1 ends with the usage text.
  const bool values = a.Has("--value1") || a.Has("--value2");
  if (!a.Has("--equipment") || !a.Has("--category") || !ParseInt(a.options.at("--equipment"), &equipment) ||
      !ParseInt(a.options.at("--category"), &category) || !a.Has("--item") ||
      !ParseInt(a.options.at("--item"), &item)) {
    return Usage();
  }
  if (values && (!a.Has("--value1") || !a.Has("--value2") || !ParseDouble(a.options.at("--value1"), &v1) ||
                 !ParseDouble(a.options.at("--value2"), &v2))) {
    return Usage();
  }
  if (values && item <= kLastMeasuredItem) {
    // The values of the measured items are the analysis' own.
    std::fprintf(stderr, "quintara-cli: item %d is measured: --value1/--value2 stand for items 7 to 11\n", item);
    return Usage();
  }
  if (!c.SelectEquipment(equipment)) {
    std::fprintf(stderr, "quintara-cli: no equipment %d\n", equipment);
    return 1;
  }
  c.m_test_category = category;
  // Comes after the equipment and the category, which it takes from the controller rather than as
  // arguments.
  if (!c.SetupCurrentTestResult()) return 1;
  // True restricts the files to registered images, so the worksheet is made from records of the
  // study database and not from passing ones.
  if (int rc = RunAnalysis(c, a, a.words, true)) return rc;
  // Given values replace the analysis' own, and so have to be set after it has run. The value1 and
  // value2 lines printed by RunAnalysis are therefore still the ones from before.
  if (values) {
    c.m_result_value1 = v1;
    c.m_result_value2 = v2;
  }
  // The picture has to lie at the temporary path before RecordWorksheet is called, because no page
  // exists here to capture.
  if (!WriteStandInPng(c.GetTemporaryResultImagePath())) return 1;
  const bool ok = c.RecordWorksheet();
  // The number is printed even when recording failed; 0 means that there is no current result.
  std::printf("test_no=%d\n", c.m_current_test_result ? c.m_current_test_result->test_no : 0);
  return ok ? 0 : 1;
}

// The analysis of the files, then the item's CSV file.
int Csv(AppController& c, const Args& a) {
  int32_t equipment = 0, category = 0;
  // The first word is the output file and the rest are images, so two words are the least. --item
  // is not looked at here, as RunAnalysis checks it.
  if (a.words.size() < 2 || !a.Has("--equipment") || !a.Has("--category") ||
      !ParseInt(a.options.at("--equipment"), &equipment) || !ParseInt(a.options.at("--category"), &category)) {
    return Usage();
  }
  if (!c.SelectEquipment(equipment)) {
    std::fprintf(stderr, "quintara-cli: no equipment %d\n", equipment);
    return 1;
  }
  c.m_test_category = category;
  // A worklist of its own for the files, as analyze has.
  c.m_worklist.m_studies.Clear();
  // From here on the list owns the records made for the files. The flag is set after the list was
  // emptied, so the earlier content is cleared under the earlier setting.
  c.m_worklist.m_studies.OwnsRecords = true;
  const std::vector<std::string> files(a.words.begin() + 1, a.words.end());
  if (int rc = RunAnalysis(c, a, files, false)) return rc;
  // Reached after a successful analysis alone, so a failed one leaves no new file at OUT.
  if (!c.SaveTestItemCsv(plat::FromSystemPath(a.words[0]))) {
    std::fprintf(stderr, "quintara-cli: the CSV file was not written: %s\n", a.words[0].c_str());
    return 1;
  }
  return 0;
}

// Every path to import is there; else a line naming the first that is not.
bool ImportPathsExist(const Args& a) {
  for (const std::string& w : a.words) {
    const std::string path = plat::FromSystemPath(w);
    if (!PathController::ExistFile(path) && !PathController::ExistFolder(path)) {
      std::fprintf(stderr, "quintara-cli: no such file or folder: %s\n", w.c_str());
      return false;
    }
  }
  return true;
}

int Import(AppController& c, const Args& a) {
  // There are three ways in: no words imports from the received-files folder, a single folder
  // imports what it holds, and anything else is taken as a list of files. All of them fill the
  // same two counts, which are printed even when the import fails.
  int32_t files = 0, registered = 0;
  std::vector<std::string> kept;
  bool ok;
  if (a.words.empty()) {
    ok = c.ImportDicomDir(files, registered, &kept);
  } else if (a.words.size() == 1 && PathController::ExistFolder(plat::FromSystemPath(a.words[0]))) {
    std::vector<std::string> found;
    ok = c.AddDicomImageFolder(plat::FromSystemPath(a.words[0]), files, registered, found);
  } else {
    std::vector<std::string> paths;
    bool dicomdir = false;
    for (const std::string& w : a.words) {
      paths.push_back(plat::FromSystemPath(w));
      // Takes the name after the last slash. Without a slash find_last_of gives npos, and adding 1
      // wraps it to 0, so the whole word is the name.
      const std::string base = w.substr(w.find_last_of('/') + 1);
      dicomdir |= CompareNoCase(base, "DICOMDIR") == 0;
    }
    // A DICOMDIR stands for a set of files of its own, and the flag passed below holds for the
    // whole call, so it cannot be mixed with other files.
    if (dicomdir && paths.size() != 1) return Usage();
    ok = c.AddDicomImageFile(paths, dicomdir, files, registered);
  }
  std::printf("files=%d\tregistered=%d\n", files, registered);
  for (const std::string& k : kept) std::printf("kept=%s\n", Sys(k).c_str());
  return ok ? 0 : 1;
}

int List(AppController& c) {
  ListDatabase(c);
  // Has to run before the loop, which looks up the result of each test by equipment and test
  // number.
  c.LoadAllTestResult();
  for (const TestInfo& t : c.m_test_infos) {
    // A test whose result is not found still gets its line, with category=-1, rows=0 and an empty
    // fix_date.
    const TestResult* r = nullptr;
    if (EquipmentTestInfo* e = c.FindEquipmentTestInfo(t.equipment_id))
      for (const auto& x : e->results)
        if (x->test_no == t.test_no) r = x.get();
    std::printf("test\tno=%d\tequipment=%d\tcategory=%d\trows=%zu\tfix_date=%s\n", t.test_no, t.equipment_id,
                r ? r->category : -1, r ? r->rows.GetCount() : 0, r ? Utf8(r->fix_date).c_str() : "");
  }
  return 0;
}

int Record(AppController& c, const Args& a) {
  // The text decides the form of the command: with --text the caller gives the result as words,
  // without it the result comes from an analysis of the files.
  if (!a.Has("--text")) return RecordAnalysis(c, a);
  int32_t equipment = 0, category = 0, item = 0, thickness = 0, sub = 0;
  if (!a.Has("--equipment") || !a.Has("--category") || !a.Has("--item") || !a.Has("--thickness") ||
      !a.Has("--text") || !ParseInt(a.options.at("--equipment"), &equipment) ||
      !ParseInt(a.options.at("--category"), &category) || !ParseInt(a.options.at("--item"), &item) ||
      !ParseInt(a.options.at("--thickness"), &thickness) ||
      (a.Has("--sub") && !ParseInt(a.options.at("--sub"), &sub))) {
    return Usage();
  }
  if (IsImageItem(item) && a.words.empty()) {
    // The result would be written without the images it was measured on.
    std::fprintf(stderr, "quintara-cli: item %d is recorded with its images: FILE... missing\n", item);
    return Usage();
  }
  if (!c.SelectEquipment(equipment)) {
    std::fprintf(stderr, "quintara-cli: no equipment %d\n", equipment);
    return 1;
  }
  c.m_test_category = category;
  if (!c.SetupCurrentTestResult()) return 1;
  // The controller is given the item, thickness and images that an analysis would have left there.
  // The image list is emptied first, so that it holds exactly the files named.
  c.m_test_item = item;
  c.m_scan_thickness_um = thickness;
  c.m_test_images.clear();
  // All files are resolved before anything is recorded, so one unregistered file among several
  // ends the run without a worksheet row.
  for (const std::string& w : a.words) {
    DicomImageInfo* im = RegisteredImageOf(c, plat::FromSystemPath(w));
    if (im == nullptr) {
      std::fprintf(stderr, "quintara-cli: not a registered image: %s\n", w.c_str());
      return 2;
    }
    c.m_test_images.push_back(im);
  }
  if (!WriteStandInPng(c.GetTemporaryResultImagePath())) return 1;
  // The text arrives as UTF-8 and is stored in CP932 like the other texts. --no-save turns the
  // last argument to false.
  const bool ok = c.AddWorksheet(item, sub, thickness, plat::Utf8ToCp932(a.options.at("--text")), !a.Flag("--no-save"));
  std::printf("test_no=%d\n", c.m_current_test_result ? c.m_current_test_result->test_no : 0);
  return ok ? 0 : 1;
}

int Approve(AppController& c, const Args& a) {
  int32_t equipment = 0;
  if (!a.Has("--equipment") || !a.Has("--safety") || !a.Has("--performer") ||
      !ParseInt(a.options.at("--equipment"), &equipment)) {
    return Usage();
  }
  // The null test matters because the lines below read and write the current result directly.
  if (!c.SelectEquipment(equipment) || c.m_current_test_result == nullptr) {
    std::fprintf(stderr, "quintara-cli: no open result of equipment %d\n", equipment);
    return 1;
  }
  if (!c.m_current_test_result->fix_date.empty()) {
    // As on the page: an approved test keeps its approvers and fix date.
    std::fprintf(stderr, "quintara-cli: test %d of equipment %d is approved already (%s)\n",
                 c.m_current_test_result->test_no, equipment, Utf8(c.m_current_test_result->fix_date).c_str());
    return 1;
  }
  // The names go into the result before FixedTestResult is called, which gets no arguments and
  // finds them there.
  c.m_current_test_result->safety_manager = plat::Utf8ToCp932(a.options.at("--safety"));
  c.m_current_test_result->performer = plat::Utf8ToCp932(a.options.at("--performer"));
  return c.FixedTestResult() ? 0 : 1;
}

int Delete(AppController& c, const Args& a) {
  int32_t study = 0, series = 0;
  std::vector<int32_t> ids;
  // Each Has counts as 0 or 1, so the sum must be 1: none, or two at once, is refused and the kind
  // of target is never in doubt.
  const int given = a.Has("--study") + a.Has("--series") + a.Has("--images");
  if (given != 1) return Usage();
  // Splits the ids of one target. "--images 3:1:4,5" gives study 3, series 1 and ids 4 and 5;
  // "--series 3:2" gives study 3 and id 2; "--study 7" gives id 7 alone. Whatever is not given
  // stays 0 in the call below.
  auto parts = [](const std::string& s) { return SplitString(s, ":"); };
  if (a.Has("--study")) {
    int32_t id = 0;
    if (!ParseInt(a.options.at("--study"), &id)) return Usage();
    ids.push_back(id);
  } else if (a.Has("--series")) {
    auto p = parts(a.options.at("--series"));
    int32_t id = 0;
    if (p.size() != 2 || !ParseInt(p[0], &study) || !ParseInt(p[1], &id)) return Usage();
    ids.push_back(id);
  } else {
    auto p = parts(a.options.at("--images"));
    if (p.size() != 3 || !ParseInt(p[0], &study) || !ParseInt(p[1], &series)) return Usage();
    for (const std::string& s : SplitString(p[2], ",")) {
      int32_t id = 0;
      if (!ParseInt(s, &id)) return Usage();
      ids.push_back(id);
    }
  }
  // Without --yes the question is answered with no. The prompt is a local object, so the
  // controller's pointer is cleared as soon as the call is back.
  ScriptedPrompt prompt(a.Flag("--yes"));
  c.SetUserPrompt(&prompt);
  bool deleted = false;
  const bool ok = c.DeleteDicomImage(study, series, ids, deleted);
  c.SetUserPrompt(nullptr);
  // Two different answers: the line tells whether something was deleted, the exit code whether the
  // call succeeded.
  std::printf("deleted=%d\n", deleted ? 1 : 0);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // analyze needs no installed tree: --root only gives it the settings.
  int at = 1;
  std::string root;
  // --root is recognised as the first argument alone; after it at is 3, so the command is argv[3]
  // and its arguments start at argv[4].
  if (argc >= 3 && std::strcmp(argv[1], "--root") == 0) {
    root = plat::FromSystemPath(argv[2]);
    at = 3;
  }
  if (at >= argc) return Usage();
  const std::string command = argv[at];
  if (root.empty() && command != "analyze") return Usage();
  tools::TraceProblemsToStderr();
  // Folder names are appended to the root, which therefore has to end in a backslash, the
  // separator of the program's own paths.
  if (!root.empty() && root.back() != '\\') root += "\\";
  Args a;
  if (!ParseArgs(argc, argv, at + 1,
                 {"--equipment", "--category", "--item", "--thickness", "--sub", "--text", "--safety",
                  "--performer", "--study", "--series", "--images", "--value1", "--value2"},
                 &a)) {
    return Usage();
  }
  // Tested before the controller sets up any folder, so a mistyped command leaves the tree as it
  // was.
  if (command != "import" && command != "list" && command != "record" && command != "approve" &&
      command != "delete" && command != "analyze" && command != "csv") {
    return Usage();
  }
  AppController c;
  if (command == "analyze") {
    if (!root.empty()) {
      c.SetupFolders(root);
      c.LoadConfig("Quintara.ini");
    }
    return Analyze(c, a);
  }
  // Also placed before the setup: a wrong path ends the run before folders are made on a fresh
  // root.
  if (command == "import" && !ImportPathsExist(a)) return 2;
  c.SetupFolders(root);
  c.LoadConfig("Quintara.ini");
  std::string refusal;
  // Needs the settings just loaded and comes before MakeFolders, so that refused settings do not
  // create folders.
  if (!c.CheckFolderSettings(&refusal)) {
    std::fprintf(stderr, "quintara-cli: %s\n", Utf8(refusal).c_str());
    return 1;
  }
  if (!MakeFolders(c)) return 1;
  if (!c.LoadDB()) std::fprintf(stderr, "quintara-cli: LoadDB failed.\n");
  if (command == "import") return Import(c, a);
  if (command == "list") return List(c);
  if (command == "record") return Record(c, a);
  if (command == "csv") return Csv(c, a);
  if (command == "approve") return Approve(c, a);
  // The names were checked above, so delete is the one command left here.
  return Delete(c, a);
}
