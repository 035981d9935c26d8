// tidewell_probe: developer tool to look at the receiver's parts one at a time.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/tidewell_probe/ProbeCommands.h"

namespace probe {

// Add a subcommand here and in ProbeCommands.h.
const Command kCommands[] = {
    {"status", "[NAME]", "the ten slots of the status block: slot=<s> <c0> <c1> <c2>", RunStatus},
    {"stamp", "NAME SLOT INDEX", "opens or creates the status block and stamps the tick at (SLOT, INDEX)", RunStamp},
    {"log", "FOLDER LEVEL TEXT", "appends one line to the receiver's log in FOLDER; prints file=<path>", RunLog},
    {"config", "INI [--set KEY=VALUE]... [--save]",
     "the four keys of section Receive as KEY=value; --set changes one, --save writes them back", RunConfig},
    {"dump", "FILE", "the elements the receiver's codec decodes, depth first: <depth> (GGGG,EEEE) VR length offset text",
     RunDump},
    {"store", "IN OUT", "writes what the receiver stores for IN's data set: its header, then the data-set bytes",
     RunStore},
    {"listen", "PORT [--count N]",
     "accepts on 127.0.0.1:PORT and prints each PDU cut (pdu <type> <length>); answers only an over-limit PDU, with A-ABORT",
     RunListen},
    {"associate", "HOST:PORT [--calling AE] [--called AE] ABSTRACT/TS[,TS...]...",
     "requests an association with one context per argument, prints context=<id> result=<r> ts=<uid>, releases",
     RunAssociate},
};

// Handing the code back lets a subcommand report and leave in one statement, as in return Fail(2,
// usage).
int Fail(int code, const std::string& reason) {
  std::fprintf(stderr, "tidewell_probe: %s\n", reason.c_str());
  return code;
}

// Accepts what strtoll accepts, so leading blanks and a sign pass. value may be overwritten even
// when the result is false: "12x" leaves 12 there. Use it only after true.
bool ParseInt(const std::string& text, long long& value) {
  // Without this test an empty text would pass as 0, since its end pointer already stands on the
  // terminator.
  if (text.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an old error would
  // otherwise reject a good number.
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

}  // namespace probe

namespace {

// The list is printed from kCommands, so a new table entry shows up here without further work.
void Usage(FILE* out) {
  std::fprintf(out, "usage: tidewell_probe COMMAND ARGS...\n");
  for (const auto& c : probe::kCommands) std::fprintf(out, "  %s %s\n      %s\n", c.name, c.usage, c.summary);
}

}  // namespace

// Help that was asked for goes to standard output with exit 0; a missing or unknown command prints
// the same text on standard error with exit 2.
int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  for (const auto& c : probe::kCommands) {
    // The arguments start after the command name, so args[0] in a subcommand is argv[2]. Its
    // return value becomes the exit code.
    if (std::strcmp(argv[1], c.name) == 0) return c.run(probe::Args(argv + 2, argv + argc));
  }
  Usage(stderr);
  return 2;
}
