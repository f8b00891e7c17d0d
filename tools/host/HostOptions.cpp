/*
 * Turns the command line into a HostOptions and holds the help text that describes it. The parser
 * reads the command, then a plug-in path unless the command is "signal", then pairs of option and
 * value that go through one chain of branches. A pair that no branch accepts becomes an error
 * text, as does a value out of range. Most ranges are tested after the loop, on the final values,
 * so defaults are covered and the order of options does not matter. Whether the command exists is
 * left to main.
 */
#include "tools/host/HostOptions.h"

#include "tools/host/AudioClip.h"

namespace obx::host
{
namespace
{
// Looks at the characters only. "1e3" passes as a real number but not as an integer, because "e"
// is in the first set alone. Spaces around the number are allowed, and an empty text is refused.
bool isNumber(const juce::String& s, bool integral)
{
    const auto t = s.trim();
    return t.isNotEmpty() && t.containsOnly(integral ? "0123456789-" : "0123456789.-+eE");
}

// A comma-separated list of numbers; false when an entry is no number.
template <typename Number>
bool parseList(const juce::String& text, bool integral, std::vector<Number>& result)
{
    // The list replaces what was there, so defaults do not mix with the user's values, and giving
    // the option twice keeps the last list.
    result.clear();
    for (const auto& item : juce::StringArray::fromTokens(text, ",", ""))
    {
        // The entries before the bad one stay in the result. The parser does not go on with them:
        // the option's branch fails, and the pair ends in the general error.
        if (! isNumber(item, integral))
            return false;
        // The two branches have double as their common type, so an integer passes through it
        // before the cast. It stays exact up to 2^53, far above any block size or channel count.
        result.push_back(static_cast<Number>(integral ? item.getLargeIntValue() : item.getDoubleValue()));
    }
    // An empty text gives no tokens and counts as a bad value, so an accepted option never leaves
    // an empty list.
    return ! result.empty();
}
}

const char* usageText()
{
    // A raw string printed as it stands, so its line breaks and alignment are what the user sees.
    // Defaults and limits named in it are set elsewhere, in the options, the commands and the
    // checks below, and have to be kept in step by hand.
    return R"(usage: obx_host <command> [<plug-in>] [options]

The plug-in is a VST3 bundle (.vst3) or a VST2 library (.so).

commands
  info <plug-in>      name, format, buses, latency and every parameter with its range and value texts
  render <plug-in>    renders audio through the plug-in and writes a WAV (--out)
  state <plug-in>     saves the state, loads it into a fresh instance and compares
  check <plug-in>     loads, checks the parameters, renders a test signal (or --in; written to --out
                      when given) and round-trips the state; exits non-zero when anything fails
  editor <plug-in>    opens the editor in a window for --seconds (default 1) and closes it; with
                      --resize the host resizes the window to each size in turn and reports where
                      the editor settled, with --snapshot it writes a PNG of the window; it
                      reports every parameter that moved while the editor was open, with the
                      gestures the plug-in began and ended on it
  signal              writes a generated test signal as a WAV (--out), no plug-in
  validate <plug-in>  runs the plug-in the way demanding hosts do and checks every answer: a matrix
                      of rates, block sizes and bus layouts, blocks larger than announced, a rate
                      change without release, random automation with preset and program changes,
                      state save and restore with damaged states; output must stay finite, free of
                      subnormals and bounded, and after the first blocks the audio thread must make
                      no heap call, take no lock another thread takes and never wait

options
  --format VST3|VST       which format to look for in the file (default: by file)
  --rate HZ               sample rate (default: the input file's, else 48000)
  --block N               block size announced and used (default 256)
  --blocks N,N,...        cycle through these block sizes (each at most --block)
  --channels 1|2          mono or stereo main buses (default 2)
  --in FILE               input audio (WAV, AIFF, FLAC, Ogg); resampled to --rate when given
  --signal NAME           generated input when there is no --in: pluck, sine, sweep, noise, impulse,
                          silence (default pluck)
  --seconds S             length of the generated signal (default 10; check uses 2)
  --out FILE              output WAV
  --bits 16|24|32         output sample format (32 is float; default 24)
  --set KEY=VALUE         set a parameter to a normalised value 0..1 (repeatable)
  --set-text KEY=TEXT     set a parameter from its value text (repeatable)
                          KEY is the parameter's id, its name or #index
  --randomise SEED        give every automatable parameter a random value first
  --min-params N          check: require at least N parameters
  --resize WxH,WxH,...    editor: host-driven window sizes, one after another
  --snapshot FILE         editor: PNG of the window (X image) after the resizes
  --reopen yes|no         editor: close the editor at the end and open it again on the same instance
  --state-attr E.A=V      editor: before opening, set attribute A of element E of the plug-in's
                          XML state to V and restore the instance from it (repeatable)
  --show-state-attr E.A   editor: print that attribute of the state after the editor closed
  --set-open KEY=VALUE    editor: set a parameter (normalised) while the editor is open (repeatable)
  --click X,Y             editor: a left click at editor pixels, sent as X input (repeatable; the
  --right-click X,Y       pointer actions run in order, after --set-open and before the resizes)
  --drag X1,Y1,X2,Y2      editor: press at the first point, move to the second, release; then
                          wait (up to 20 s) until the plug-in has begun and ended its gestures

validate options
  --parts LIST            any of matrix, oversize, ratechange, state (default: all)
  --rates LIST            sample rates of the matrix (default 44100,48000,88200,96000,192000)
  --block-sizes LIST      block sizes of the matrix (default 1,17,64,96,128,511,1024,4096)
  --layouts LIST          channel counts of the main buses (default 1,2)
  --matrix full|diagonal  every rate with every block size, or a diagonal that pairs each block
                          size with one rate and covers every rate (default diagonal)
  --seconds S             audio per case (default 2): a plucked riff, then silence for the tails
  --automate N            a random parameter change every N samples, plus preset and program
                          changes from the message thread (default 0: fixed random values)
  --presets DIR           preset files in the parameter-attribute form, switched while automating
  --randomise SEED        seed of every random choice (default 1)
  --max-peak X            largest output magnitude accepted (default 1000, +60 dBFS)
  --suppressions FILE     known audio-thread calls of libraries to accept, one "heap|lock|wait
                          <function text>" a line
  --damage-container yes  damage the whole VST3 component state or VST2 chunk, the plug-in
                          wrapper's framing included, instead of the plug-in's own state in it
)";
}

// Returns an error text, empty on success. Repeatable options append to their lists, so it is
// meant for a fresh HostOptions. After an error, the members set up to that point keep their new
// values.
juce::String HostOptions::parse(const juce::StringArray& args)
{
    if (args.isEmpty())
        return "no command";
    command = args[0];
    int i = 1;
    if (command != "signal")
    {
        // A second argument that starts with "--" is an option standing where the path belongs, so
        // "render --rate 48000" is reported as lacking its plug-in.
        if (args.size() < 2 || args[1].startsWith("--"))
            return "the " + command + " command needs a plug-in file";
        pluginPath = args[1];
        i = 2;
    }

    for (; i < args.size(); ++i)
    {
        const auto option = args[i];
        // Each option takes exactly one value, even the yes/no ones, so a single test here serves
        // the whole chain.
        if (i + 1 >= args.size())
            return "missing value after " + option;
        // The increment consumes the value and the loop's own moves on to the next option. In
        // "render a.vst3 --rate 48000" the option is at 2, the value at 3, and the loop continues
        // at 4.
        const auto value = args[++i];

        // Conditions that also test the value let a bad one fall through to the last branch:
        // "--rate abc" ends as "unknown option or bad value: --rate abc". Branches that test
        // inside can give a more precise message.
        if (option == "--format")
            format = value;
        else if (option == "--rate" && isNumber(value, false))
        {
            render.sampleRate = value.getDoubleValue();
            // Tells a rate the user asked for from the default. An input file is resampled only
            // when this is set.
            rateGiven = true;
        }
        else if (option == "--block" && isNumber(value, true))
            render.blockSize = value.getIntValue();
        else if (option == "--channels" && isNumber(value, true))
            render.channels = value.getIntValue();
        else if (option == "--blocks")
        {
            for (const auto& size : juce::StringArray::fromTokens(value, ",", ""))
            {
                if (! isNumber(size, true))
                    return "bad block size in --blocks: " + size;
                // Sizes are appended in the order given, so a second --blocks lengthens the cycle
                // and does not replace it.
                render.blockPattern.push_back(size.getIntValue());
            }
        }
        else if (option == "--in")
            inputFile = value;
        else if (option == "--signal")
        {
            // The names come from signalNames(), so both the test and the error message follow
            // that list.
            if (! signalNames().contains(value))
                return "unknown signal " + value + " (" + signalNames().joinIntoString(", ") + ")";
            signal = value;
        }
        else if (option == "--seconds" && isNumber(value, false))
            seconds = value.getDoubleValue();
        else if (option == "--out")
            outputFile = value;
        else if (option == "--bits" && (value == "16" || value == "24" || value == "32"))
            bits = value.getIntValue();
        else if (option == "--set" || option == "--set-text")
        {
            ParameterSetting setting;
            // One branch serves both options; the flag says whether the part after "=" is a value
            // text or a normalised number. They share one list, which keeps their order on the
            // command line.
            if (! parseParameterSetting(value, option == "--set-text", setting))
                return "expected KEY=VALUE after " + option;
            settings.push_back(setting);
        }
        else if (option == "--randomise" && isNumber(value, true))
            randomSeed = value.getLargeIntValue();
        else if (option == "--min-params" && isNumber(value, true))
            minParameters = value.getIntValue();
        else if (option == "--resize")
        {
            for (const auto& size : juce::StringArray::fromTokens(value, ",", ""))
            {
                // "800x600" splits into "800" and "600". Without an "x" the first part is the
                // whole text and the second is empty, so the number test below refuses it.
                const auto w = size.upToFirstOccurrenceOf("x", false, false);
                const auto h = size.fromFirstOccurrenceOf("x", false, false);
                // The sizes are tested here and not after the loop, so the message can name the
                // entry at fault.
                if (! isNumber(w, true) || ! isNumber(h, true) || w.getIntValue() < 1 || h.getIntValue() < 1
                    || w.getIntValue() > 16384 || h.getIntValue() > 16384)
                    return "bad size in --resize (WxH, 1..16384): " + size;
                resizes.push_back({ w.getIntValue(), h.getIntValue() });
            }
        }
        else if (option == "--snapshot")
            snapshotFile = value;
        else if (option == "--reopen" && (value == "yes" || value == "no"))
            reopen = value == "yes";
        else if (option == "--state-attr" || option == "--show-state-attr")
        {
            // Decides both the syntax and the target: --state-attr needs a value and goes to the
            // attributes set before the editor opens, --show-state-attr takes none and goes to
            // those printed after it closes.
            const bool set = option == "--state-attr";
            StateAttribute attribute;
            if (! parseStateAttribute(value, set, attribute))
                return "expected " + juce::String(set ? "ELEMENT.ATTRIBUTE=VALUE" : "ELEMENT.ATTRIBUTE") + " after "
                       + option;
            (set ? stateAttributes : shownAttributes).push_back(attribute);
        }
        else if (option == "--set-open")
        {
            ParameterSetting setting;
            // The flag is fixed to false because --set-open takes normalised values only, never
            // value texts.
            if (! parseParameterSetting(value, false, setting))
                return "expected KEY=VALUE after " + option;
            openSettings.push_back(setting);
        }
        else if (option == "--click" || option == "--right-click" || option == "--drag")
        {
            // The kind also decides how many coordinates are expected, four for a drag and two for
            // a click.
            const auto kind = option == "--drag"          ? PointerAction::Kind::drag
                              : option == "--right-click" ? PointerAction::Kind::rightClick
                                                          : PointerAction::Kind::click;
            PointerAction action;
            if (! parsePointerAction(value, kind, action))
                return "expected " + juce::String(kind == PointerAction::Kind::drag ? "X1,Y1,X2,Y2" : "X,Y") + " after "
                       + option;
            // Clicks and drags share one list, so runEditor performs them in the order they were
            // typed.
            pointerActions.push_back(action);
        }
        else if (option == "--rates" && parseList(value, false, rates))
        {}
        else if (option == "--block-sizes" && parseList(value, true, blockSizes))
        {}
        else if (option == "--layouts" && parseList(value, true, layouts))
        {}
        else if (option == "--matrix" && (value == "full" || value == "diagonal"))
            fullMatrix = value == "full";
        else if (option == "--parts")
        {
            // Replaces the default selection. The names are then tested one by one, and the first
            // unknown one ends the parsing.
            parts = juce::StringArray::fromTokens(value, ",", "");
            for (const auto& part : parts)
                if (! juce::StringArray { "matrix", "oversize", "ratechange", "state" }.contains(part))
                    return "unknown part " + part + " (matrix, oversize, ratechange, state)";
        }
        else if (option == "--automate" && isNumber(value, true))
            automationInterval = value.getIntValue();
        else if (option == "--presets")
            presetFolder = value;
        else if (option == "--max-peak" && isNumber(value, false))
            maxPeak = value.getFloatValue();
        else if (option == "--suppressions")
            suppressionFile = value;
        else if (option == "--damage-container" && (value == "yes" || value == "no"))
            damageContainer = value == "yes";
        else
            return "unknown option or bad value: " + option + " " + value;
    }
    // An absent --seconds is skipped, which lets each command use its own default length. Zero is
    // refused and exactly 3600 is accepted.
    if (seconds.has_value() && (*seconds <= 0.0 || *seconds > 3600.0))
        return "--seconds must lie in (0, 3600]";
    if (render.sampleRate < 8000.0 || render.sampleRate > 768000.0)
        return "--rate must lie in 8000..768000";
    // Keeps later arithmetic small as well: runState allocates four blocks, at most 262144 samples
    // per channel.
    if (render.blockSize < 1 || render.blockSize > 65536)
        return "--block must lie in 1..65536";
    // The matrix rates obey the same limits as the single --rate, so a case cannot ask for a rate
    // that a plain render would refuse.
    for (double rate : rates)
        if (rate < 8000.0 || rate > 768000.0)
            return "--rates must lie in 8000..768000";
    for (int size : blockSizes)
        if (size < 1 || size > 65536)
            return "--block-sizes must lie in 1..65536";
    // Mono and stereo are the only main bus layouts the matrix can be given.
    for (int channels : layouts)
        if (channels != 1 && channels != 2)
            return "--layouts takes 1 and 2";
    // Zero is valid and means that no automation runs.
    if (automationInterval < 0)
        return "--automate must not be negative";
    // The negated comparison refuses NaN together with zero and negative values.
    if (! (maxPeak > 0.0f))
        return "--max-peak must be positive";
    return {};
}
}
