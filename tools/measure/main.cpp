// measure: runs one measurement of the engine on values read from a text
// file, one input list per line, and prints the result on one line.
//
//   measure ITEM --sampling MM FILE
//
// Exit 0 on success, 1 when the measurement fails, 2 on bad arguments or
// unreadable input (one line on standard error).
#include <cerrno>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/ImageAnalysis.h"

namespace {

constexpr const char* kUsage = "usage: measure noise|meanct|axial|helical|mtf --sampling MM FILE";

enum class Item { Noise, MeanCt, Axial, Helical, Mtf };

// sampling stays empty when the option is absent; noise and meanct run without it.
struct Arguments {
  Item item = Item::Noise;
  std::optional<double> sampling;
  std::string file;
};

// Returns the exit code for bad arguments or input, so callers can print and leave in one
// statement.
int Fail(const std::string& reason) {
  std::fprintf(stderr, "measure: %s\n", reason.c_str());
  return 2;
}

// A finite number in the C locale's form ("-1.5", "2e3"), nothing else in
// the text. from_chars never consults the locale.
std::optional<double> ParseNumber(std::string_view text) {
  // from_chars takes no leading plus, so one is stripped: "+1.5" gives 1.5. A second sign is
  // refused here, because "+-5" would otherwise be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The end test refuses trailing text such as "1.5mm". The finite test is needed because
  // from_chars accepts "inf" and "nan".
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Names match exactly; on a miss the output keeps its old value.
bool ParseItem(std::string_view name, Item* item) {
  struct Entry {
    const char* name;
    Item item;
  };
  static const Entry kItems[] = {{"noise", Item::Noise},
                                 {"meanct", Item::MeanCt},
                                 {"axial", Item::Axial},
                                 {"helical", Item::Helical},
                                 {"mtf", Item::Mtf}};
  for (const Entry& e : kItems) {
    if (name == e.name) {
      *item = e.item;
      return true;
    }
  }
  return false;
}

// Returns an empty text on success, else the reason.
std::string ParseArguments(int argc, char** argv, Arguments* args) {
  if (argc < 2) return kUsage;
  if (!ParseItem(argv[1], &args->item)) {
    return std::string("unknown item '") + argv[1] + "' (noise, meanct, axial, helical or mtf)";
  }
  // Kept apart from the file text, because an empty argument is also taken as a file name.
  bool haveFile = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sampling") {
      if (i + 1 >= argc) return "--sampling needs a distance in millimetres";
      const std::optional<double> mm = ParseNumber(argv[++i]);
      // The index has already moved to the value, so argv[i] is the rejected text. Zero and
      // negative distances are refused along with unreadable ones. If the option is repeated, the
      // last value wins.
      if (!mm || *mm <= 0.0) return std::string("bad sampling distance '") + argv[i] + "' (a number of mm above 0)";
      args->sampling = *mm;
    } else if (arg.size() > 1 && arg.front() == '-' && arg != "-") {
      // A lone "-" does not come here; it falls through to the file name, which ReadAll takes as
      // standard input.
      return std::string("unknown option '") + argv[i] + "'";
    } else if (haveFile) {
      return std::string("more than one input file ('") + args->file + "', '" + argv[i] + "')";
    } else {
      args->file = argv[i];
      haveFile = true;
    }
  }
  if (!haveFile) return "no input file given";
  // Checked after the loop, since options may stand before or after the file. Measure relies on
  // this when it dereferences sampling for these three items.
  const bool needsSampling = args->item == Item::Axial || args->item == Item::Helical || args->item == Item::Mtf;
  if (needsSampling && !args->sampling) return std::string("--sampling MM is required for ") + argv[1];
  return std::string();
}

// Appends the whole input to text. Binary mode leaves line ends as they are, and ParseLists strips
// the carriage returns.
bool ReadAll(const std::string& path, std::string* text, std::string* reason) {
  FILE* f = (path == "-") ? stdin : std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *reason = "cannot open '" + path + "': " + std::strerror(errno);
    return false;
  }
  char buf[65536];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  // fread returns 0 both at the end and on an error, so the error flag tells them apart. It must
  // be read before the stream is closed.
  const bool failed = std::ferror(f) != 0;
  if (f != stdin) std::fclose(f);
  if (failed) {
    *reason = "cannot read '" + path + "'";
    return false;
  }
  return true;
}

// One input list per line: numbers separated by commas or blanks. Blank
// lines and lines starting with '#' are skipped.
bool ParseLists(const std::string& text, const std::string& path, std::vector<std::vector<double>>* lists,
                std::string* reason) {
  size_t lineStart = 0;
  int lineNo = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    // A last line without a newline ends at the end of the text; lineStart then passes the size
    // and the loop stops.
    if (lineEnd == std::string::npos) lineEnd = text.size();
    std::string_view line(text.data() + lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    // Counts skipped lines too, so that the number in an error message matches the file.
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    const std::string where = path + ":" + std::to_string(lineNo) + ": ";
    std::vector<double> values;
    // True while a comma still waits for its value. "1 2", "1,2" and "1 , 2" each give two values,
    // while "1,,2" and "1," are refused.
    bool afterComma = false;
    size_t pos = first;
    while (true) {
      while (pos < line.size() && isBlank(line[pos])) ++pos;
      if (pos == line.size()) {
        if (afterComma) {
          *reason = where + "empty value after the last comma";
          return false;
        }
        break;
      }
      if (line[pos] == ',') {
        // The empty list test catches a comma at the start of the line, where afterComma is still
        // false.
        if (afterComma || values.empty()) {
          *reason = where + "empty value between commas";
          return false;
        }
        afterComma = true;
        ++pos;
        continue;
      }
      size_t end = pos;
      while (end < line.size() && !isBlank(line[end]) && line[end] != ',') ++end;
      const std::string_view token = line.substr(pos, end - pos);
      const std::optional<double> value = ParseNumber(token);
      if (!value) {
        *reason = where + "not a finite number: '" + std::string(token) + "'";
        return false;
      }
      values.push_back(*value);
      afterComma = false;
      pos = end;
    }
    // A list stored here has at least one value: the line holds a character that is not blank, and
    // that either parsed as a number or ended the function.
    lists->push_back(std::move(values));
  }
  // Reached with no list when the input is empty or holds only blank lines and comments.
  if (lists->empty()) {
    *reason = "'" + path + "' holds no values";
    return false;
  }
  return true;
}

// The invalid mark (or any value that is not a number) prints as "error".
std::string Value(double v) {
  if (v == ImageAnalysis::kInvalidValue || !std::isfinite(v)) return "error";
  // The largest double needs 309 digits before the point, so sign, point and six decimals fit well
  // within the buffer.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  return buf;
}

// Goes through Value so that the exit code and the printed text cannot disagree.
bool Computed(double v) { return Value(v) != "error"; }

// Exit 1 when the measurement failed or any value it was asked for printed
// as "error": a script must never take such a line for a result.
int ExitCode(bool ok, std::initializer_list<double> values) {
  for (double v : values)
    if (!Computed(v)) return 1;
  return ok ? 0 : 1;
}

// Expects engine.roiValues to be filled already. Results start at the invalid mark, so one the
// engine leaves unwritten prints as "error" and leads to exit code 1.
int Measure(const Arguments& args, ImageAnalysis& engine) {
  constexpr double kNotComputed = ImageAnalysis::kInvalidValue;
  switch (args.item) {
    case Item::Noise: {
      double noise = kNotComputed;
      const bool ok = engine.CalculateNoise(&noise);
      // After a failure the value is replaced by the mark, so a number the engine may have written
      // is not shown.
      std::printf("noise=%s\n", Value(ok ? noise : kNotComputed).c_str());
      return ExitCode(ok, {noise});
    }
    case Item::MeanCt: {
      const size_t lines = engine.roiValues.size();
      // Ten lines mean two images; seven are refused with exit code 2 before the engine runs. The
      // upper bound keeps the cast to int32_t exact.
      if (lines % 5 != 0 || lines / 5 > INT32_MAX) {
        return Fail("meanct needs five lines per image (centre ROI first), got " + std::to_string(lines));
      }
      double mean = kNotComputed;
      double uniformity = kNotComputed;
      const bool ok = engine.CalculateMeanCtAndUniformity(static_cast<int32_t>(lines / 5), &mean, &uniformity);
      // The mean is printed as the engine left it even after a failure, while uniformity is then
      // forced to "error". A line with a usable mean can thus come with exit code 1.
      std::printf("mean=%s uniformity=%s\n", Value(mean).c_str(), Value(ok ? uniformity : kNotComputed).c_str());
      return ExitCode(ok, {mean, uniformity});
    }
    case Item::Axial: {
      double fwhm = kNotComputed;
      double fwtm = kNotComputed;
      int32_t error = 0;
      const bool ok = engine.CalculateThicknessAxial(*args.sampling, &fwhm, &fwtm, &error);
      // The widths are printed as left by the call whether or not it succeeded; the exit code
      // carries the failure.
      std::printf("fwhm=%s fwtm=%s error_no=%d\n", Value(fwhm).c_str(), Value(fwtm).c_str(), error);
      return ExitCode(ok, {fwhm, fwtm});
    }
    case Item::Helical: {
      // Preset to the invalid mark so that a width the measurement did not
      // write prints as "error".
      double fwhm = kNotComputed;
      double fwtm = kNotComputed;
      // Has no invalid mark: a peak the call did not write prints as 0.
      int32_t peak = 0;
      int32_t error = 0;
      const bool ok = engine.CalculateThicknessHelical(*args.sampling, &fwhm, &fwtm, &peak, &error);
      std::printf("fwhm=%s fwtm=%s peak=%d error_no=%d\n", Value(fwhm).c_str(), Value(fwtm).c_str(), peak, error);
      return ExitCode(ok, {fwhm, fwtm});
    }
    case Item::Mtf: {
      double mtf50 = kNotComputed;
      double mtf10 = kNotComputed;
      int32_t error = 0;
      const bool ok = engine.CalculateSpatialResolution(*args.sampling, &mtf50, &mtf10, &error);
      std::printf("mtf50=%s mtf10=%s error_no=%d\n", Value(mtf50).c_str(), Value(mtf10).c_str(), error);
      return ExitCode(ok, {mtf50, mtf10});
    }
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Help counts only as the sole argument and goes to standard output with exit code 0. With
  // further arguments "--help" is read as an item name and refused.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  Arguments args;
  const std::string argError = ParseArguments(argc, argv, &args);
  if (!argError.empty()) return Fail(argError);

  std::string text;
  std::string reason;
  if (!ReadAll(args.file, &text, &reason)) return Fail(reason);
  ImageAnalysis engine;
  // The lists go straight into the engine, one per input line in file order, which is the order
  // Measure's five-line grouping depends on.
  if (!ParseLists(text, args.file, &engine.roiValues, &reason)) return Fail(reason);
  return Measure(args, engine);
}
