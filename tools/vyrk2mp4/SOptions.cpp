/*
 * Turns the command line into SOptions. ParseOptions walks argv and sends each argument that
 * starts with '-' to ParseLong or ParseShort. Both of these may advance the shared index i when an
 * option takes the following argument as its value, using TakeValue. Arguments that are not
 * options, a lone "-", and everything after "--" are collected as inputs. Help and version are
 * accepted with no inputs, but any parse error still fails first.
 */
#include "SOptions.h"

#include <cstring>

// The help text that --help prints; it must stay in step with the options that ParseLong and
// ParseShort accept.
const char* const kUsage =
    "Usage: vyrk2mp4 [OPTION]... RECORDING.Vyrk...\n"
    "Converts each recording into a folder of MP4 files, one per camera channel: the video\n"
    "copied as recorded, the audio encoded to AAC. DIR/NAME.EXT goes to OUT/NAME/0.mp4,\n"
    "1.mp4, ... where OUT is DIR unless -o is given. When that folder is taken by another\n"
    "recording of the call, holds another recording's files, or is being written by another\n"
    "conversion, NAME_2, NAME_3, ... is used. Once a recording is converted, channel files\n"
    "(N.mp4) an earlier conversion of it left there are removed.\n"
    "\n"
    "  -o, --output DIR   put the folders into DIR (created with its parents)\n"
    "      --faststart    put each file's index at its front, for web players\n"
    "      --tag TAG      H.265 sample entry: hev1 (default) or hvc1 (Apple players)\n"
    "      --json         report one JSON object per recording on standard output\n"
    "  -q, --quiet        no progress on standard error\n"
    "  -v, --verbose      diagnostics on standard error instead of the log file\n"
    "      --log FILE     write diagnostics to FILE (default\n"
    "                     $XDG_STATE_HOME/vyrk2mp4/vyrk2mp4.log, appended)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Standard output carries only the report: a line per recording and per channel file.\n"
    "Progress goes to standard error. Each file is written as .N.mp4.part and renamed to N.mp4\n"
    "once it is complete; an N.mp4 is never a half-written file. SIGINT, SIGTERM or SIGHUP\n"
    "stops: files already begun are finished and the recording is reported as stopped. A\n"
    "second signal ends at once, leaving only .part files.\n"
    "\n"
    "Exit status:\n"
    "  0      every recording converted\n"
    "  1      some recording failed (not converted, or a channel's file not written), or the\n"
    "         report or the log could not be written\n"
    "  2      usage error\n"
    "  3      every recording converted, some with damage: parts that could not be read were\n"
    "         left out (state \"damaged\")\n"
    "  128+N  stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP)\n";

namespace {

// Splits "--name=value" and takes a value from the next argument when there is none.
bool TakeValue(int argc, char** argv, int& i, const char* inlineValue, std::string& value,
               std::string& error) {
    // An inline value is taken even when it is empty: "--log=" gives "" and is rejected below, not
    // filled from the next argument.
    if (inlineValue) {
        value = inlineValue;
    } else if (i + 1 < argc) {
        // Advancing i makes the caller's loop skip the consumed argument: for "-o out a.Vyrk", i
        // goes from 1 to 2 and the loop resumes at 3.
        value = argv[++i];
    } else {
        error = std::string("option '") + argv[i] + "' needs a value";
        return false;
    }
    // An explicitly empty next argument, such as -o "", is rejected the same way.
    if (value.empty()) {
        error = std::string("option '") + argv[i] + "' needs a non-empty value";
        return false;
    }
    return true;
}

bool ParseLong(int argc, char** argv, int& i, SOptions& options, std::string& error) {
    std::string name = argv[i];
    const char* inlineValue = nullptr;
    const size_t equals = name.find('=');
    if (equals != std::string::npos) {
        // inlineValue points into argv itself, just past the '='. For "--tag=hvc1", name becomes
        // "--tag" and the value is "hvc1".
        inlineValue = argv[i] + equals + 1;
        name.resize(equals);
    }
    // All flags share a single pointer, so the "takes no value" check below covers every one of
    // them.
    bool* flag = name == "--quiet"       ? &options.quiet
                 : name == "--verbose"   ? &options.verbose
                 : name == "--json"      ? &options.json
                 : name == "--faststart" ? &options.faststart
                 : name == "--help"      ? &options.help
                 : name == "--version"   ? &options.version
                                         : nullptr;
    if (flag) {
        if (inlineValue) {
            error = "option '" + name + "' takes no value";
            return false;
        }
        *flag = true;
        return true;
    }
    if (name == "--output")
        return TakeValue(argc, argv, i, inlineValue, options.outputDir, error);
    if (name == "--log")
        return TakeValue(argc, argv, i, inlineValue, options.logPath, error);
    if (name == "--tag") {
        std::string tag;
        if (!TakeValue(argc, argv, i, inlineValue, tag, error))
            return false;
        // Only the two tags are accepted. Each --tag overwrites hvc1, so the last one given wins.
        if (tag != "hvc1" && tag != "hev1") {
            error = "unknown tag '" + tag + "' (hev1 or hvc1)";
            return false;
        }
        options.hvc1 = tag == "hvc1";
        return true;
    }
    // Names must match exactly, without abbreviation: "--out" is unknown.
    error = "unknown option '" + name + "'";
    return false;
}

bool ParseShort(int argc, char** argv, int& i, SOptions& options, std::string& error) {
    // Letters may be grouped, so "-qv" sets both quiet and verbose.
    for (const char* c = argv[i] + 1; *c; ++c) {
        switch (*c) {
        case 'q':
            options.quiet = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'h':
            options.help = true;
            break;
        case 'o':
            // 'o' ends the group. The rest of the argument is its value ("-ofoo" gives "foo");
            // with nothing left ("-qo dir"), the next argument is used.
            return TakeValue(argc, argv, i, c[1] ? c + 1 : nullptr, options.outputDir, error);
        default:
            // The error names only the offending letter, not the whole group.
            error = std::string("unknown option '-") + *c + "'";
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseOptions(int argc, char** argv, SOptions& options, std::string& error) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // A lone "-" and an empty argument (its first character is not '-') are taken as inputs.
        if (optionsEnded || arg[0] != '-' || strcmp(arg, "-") == 0) {
            options.inputs.push_back(arg);
        } else if (strcmp(arg, "--") == 0) {
            optionsEnded = true;
        } else if (arg[1] == '-' ? !ParseLong(argc, argv, i, options, error)
                                 : !ParseShort(argc, argv, i, options, error)) {
            return false;
        }
    }
    // Inputs are not required here, because help or version ends the run before any conversion.
    if (options.help || options.version)
        return true;
    if (options.inputs.empty()) {
        error = "no recording given";
        return false;
    }
    return true;
}
