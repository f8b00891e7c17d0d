// irtool: shows what an impulse-response file holds, prepares it the way the impulse-response
// tools' convolver does, convolves audio with it and paints its waveform view. See README.md.

#include "cabinet/FftConvolver.h"
#include "cabinet/ir/Fft2StageConvolver.h"
#include "cabinet/ir/IRProcessor.h"
#include "cabinet/ir/IRThumbnail.h"
#include "cabinet/ir/IRWaveformComp.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Marks mistakes in the command line. main answers it with the usage text and exit code 64, while
// other exceptions give the message alone and exit code 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

const char* const usage
    = "usage:\n"
      "  irtool info FILE [--rate HZ]\n"
      "  irtool prepare FILE --rate HZ --out FILE.wav [--no-trim] [--no-normalise] [--threshold DB]\n"
      "  irtool convolve RESPONSE INPUT --out FILE.wav [--gain DB|auto] [--two-stage] [--block N]\n"
      "  irtool picture FILE --out FILE.png [--size WxH] [--bpm N]\n";

// The block size responses are prepared for where no call size is given; it decides only the
// partitioning, never the prepared samples.
constexpr int defaultBlockSize = 512;
// Bounds both the --rate option and the rate of a file that is read. The message in parseRate
// spells the number out, so change the two together.
constexpr double maximumRate = 768000.0;

// Positional arguments and options; every option but the flags takes a value.
class Arguments
{
public:
    Arguments(int argc, char** argv, const std::set<std::string>& valueOptions, const std::set<std::string>& flags)
    {
        // Starts at 2 because argv[1] is the command. "prepare a.wav --rate 48000 --no-trim" gives
        // one positional argument, "--rate" with the value "48000" and "--no-trim" with an empty
        // value.
        for (int i = 2; i < argc; ++i)
        {
            const std::string arg = argv[i];
            // Only two leading dashes make an option; an argument such as "-6" counts as a file
            // name unless an option before it takes it as its value.
            if (arg.rfind("--", 0) != 0)
                positional.push_back(arg);
            else if (flags.count(arg) > 0)
                options[arg] = "";
            else if (valueOptions.count(arg) > 0)
            {
                if (i + 1 >= argc)
                    throw UsageError(arg + " needs a value");
                // The next argument is taken whatever it looks like, so "--gain -6" works, and the
                // increment keeps it from being read again. A repeated option keeps its last
                // value.
                options[arg] = argv[++i];
            }
            else
                throw UsageError("unknown option " + arg);
        }
    }

    // count is the exact number of file names the command takes, so an extra one is refused as
    // well as a missing one. index must be below count. The reference points into this object and
    // lives as long as it does.
    const std::string& file(std::size_t index, std::size_t count) const
    {
        if (positional.size() != count)
            throw UsageError(
                "expected " + std::to_string(count) + " file name(s), got " + std::to_string(positional.size()));
        return positional[index];
    }
    bool has(const std::string& option) const { return options.count(option) > 0; }
    const std::string& required(const std::string& option) const
    {
        if (! has(option))
            throw UsageError(option + " is required");
        return options.at(option);
    }
    // Returns a copy, because the fallback is often a temporary that ends with the calling
    // statement.
    std::string get(const std::string& option, const std::string& fallback) const
    {
        return has(option) ? options.at(option) : fallback;
    }

private:
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

double parseNumber(const std::string& text, const std::string& what)
{
    std::size_t used = 0;
    double value = 0.0;
    try
    {
        // stod stops at the first character it cannot use, and used tells where. For "48k" it is 2
        // of 3 characters, so the text is refused below. Text without a number and values out of
        // range throw, and "inf" and "nan" parse but fail the isfinite test.
        value = std::stod(text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    if (used == 0 || used != text.size() || ! std::isfinite(value))
        throw UsageError(what + " is not a number: " + text);
    return value;
}

double parseRate(const std::string& text)
{
    const auto rate = parseNumber(text, "--rate");
    if (rate <= 0.0 || rate > maximumRate)
        throw UsageError("--rate must lie above 0 and at most 768000 Hz: " + text);
    return rate;
}

int parseInteger(const std::string& text, const std::string& what, int lowest, int highest)
{
    const auto value = parseNumber(text, what);
    // The range is checked on the double, before the cast, so 1e20 cannot overflow the int. "5e2"
    // is accepted as 500, "512.5" is not.
    if (value != std::floor(value) || value < lowest || value > highest)
        throw UsageError(what + " must be a whole number from " + std::to_string(lowest) + " to "
                         + std::to_string(highest) + ": " + text);
    return static_cast<int>(value);
}

juce::File fileAt(const std::string& path)
{
    // A relative path starts from the working directory; an absolute one is used as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
}

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// Reads a WAV, AIFF or FLAC file of one or two channels and refuses non-finite samples.
Audio readAudio(const std::string& path)
{
    const auto file = fileAt(path);
    if (! file.existsAsFile())
        throw std::runtime_error(path + ": no such file");

    juce::AudioFormatManager formats;
    // The manager takes ownership of each format object.
    formats.registerFormat(new juce::WavAudioFormat(), true);
    formats.registerFormat(new juce::AiffAudioFormat(), false);
    formats.registerFormat(new juce::FlacAudioFormat(), false);
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        throw std::runtime_error(path + ": cannot read it as a WAV, AIFF or FLAC file");

    const auto channels = static_cast<int>(reader->numChannels);
    if (channels < 1 || channels > 2)
        throw std::runtime_error(path + ": " + std::to_string(channels) + " channels; one or two are supported");
    // Written as a negated comparison so that a NaN rate is refused too.
    if (! (reader->sampleRate > 0.0) || reader->sampleRate > maximumRate)
        throw std::runtime_error(path + ": sample rate " + std::to_string(reader->sampleRate) + " is not usable");
    // Half the int range lets the lengths of two files be added in an int, as convolve does with
    // input and response.
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw std::runtime_error(path + ": too long");

    Audio audio;
    audio.sampleRate = reader->sampleRate;
    const auto length = static_cast<int>(reader->lengthInSamples);
    audio.samples.setSize(channels, length);
    // An empty file is allowed and gives a buffer of zero samples, so later code has to cope with
    // that length. The two true arguments fill both the left and the right channel.
    if (length > 0 && ! reader->read(&audio.samples, 0, length, 0, true, true))
        throw std::runtime_error(path + ": the samples cannot be read");

    // One NaN or infinity would spread through the transforms into many output samples, so it is
    // caught here with its place. The message counts samples from 0 and channels from 1.
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* x = audio.samples.getReadPointer(ch);
        for (int i = 0; i < length; ++i)
            if (! std::isfinite(x[i]))
                throw std::runtime_error(path + ": sample " + std::to_string(i) + " of channel "
                                         + std::to_string(ch + 1) + " is not a finite number");
    }
    return audio;
}

// Writes through a temporary file beside the target, so a failed run leaves no half-written file.
template <typename WriteFn>
void writeReplacing(const std::string& path, WriteFn&& write)
{
    // write receives the open stream, owns it from then on and returns whether all went well. Its
    // parameter is gone when it returns, so the file is closed before it is renamed.
    const auto target = fileAt(path);
    const auto temporary = target.getSiblingFile(target.getFileName() + ".part");
    // FileOutputStream continues at the end of an existing file, so a leftover from an earlier run
    // must go first.
    temporary.deleteFile();
    bool written = false;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary);
        if (stream->openedOk())
            written = write(std::move(stream));
    }
    if (! written)
    {
        temporary.deleteFile();
        throw std::runtime_error("cannot write " + temporary.getFullPathName().toStdString());
    }
    // The temporary file sits in the target's own directory, so this is a rename within one file
    // system, which on POSIX replaces an existing target in one step. Until then the old target is
    // untouched.
    if (std::rename(temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        temporary.deleteFile();
        throw std::runtime_error("cannot replace " + path);
    }
}

void requireExtension(const std::string& path, const char* extension, const char* option)
{
    // The commands call this before they read audio, so a wrong name fails before any work. Case
    // does not matter: ".WAV" passes for ".wav".
    if (! fileAt(path).hasFileExtension(extension))
        throw UsageError(std::string(option) + " must name a " + extension + " file: " + path);
}

// 32-bit float WAV, so the samples are kept exactly.
void writeWav(const std::string& path, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    writeReplacing(path, [&](std::unique_ptr<juce::FileOutputStream> stream) {
        juce::WavAudioFormat wav;
        // The writer takes over the stream only when creation succeeds. On failure the unique_ptr
        // must still own it, so the release waits until after the null test; releasing too late
        // would delete the stream twice.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(stream.get(), sampleRate, static_cast<unsigned>(samples.getNumChannels()), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        return writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()) && writer->flush();
    });
}

// The samples are copied once into a shared constant buffer, so the caller's audio stays usable.
// gainDb is a level in decibels or automaticGainDb, which asks for the automatic gain.
std::shared_ptr<cnv::IRProcessor::Response> makeResponse(const std::string& path, const Audio& audio, float gainDb)
{
    auto response = std::make_shared<cnv::IRProcessor::Response>();
    response->name = fileAt(path).getFileNameWithoutExtension();
    response->sourceText = fileAt(path).getFullPathName();
    response->sampleRate = audio.sampleRate;
    response->gainDb = gainDb;
    response->samples = std::make_shared<const juce::AudioBuffer<float>>(audio.samples);
    return response;
}

juce::String formatDb(double value)
{
    // A peak of 0.5 reads -6.02 dBFS. Zero has no logarithm and gets its own text.
    return value > 0.0 ? juce::String(20.0 * std::log10(value), 2) + " dBFS" : juce::String("-inf dBFS");
}

int info(int argc, char** argv)
{
    const Arguments args(argc, argv, { "--rate" }, {});
    const auto& path = args.file(0, 1);
    const auto audio = readAudio(path);
    // Without --rate the channels are prepared at the file's own rate.
    const auto rate = args.has("--rate") ? parseRate(args.required("--rate")) : audio.sampleRate;
    const auto& x = audio.samples;

    std::cout << path << "\n";
    std::cout << "channels: " << x.getNumChannels() << "\n";
    std::cout << "sample rate: " << audio.sampleRate << " Hz\n";
    std::cout << "length: " << x.getNumSamples() << " samples ("
              << juce::String(x.getNumSamples() / audio.sampleRate, 4) << " s)\n";

    // Computed from the whole buffer, so a stereo file gets one gain for both channels.
    const auto gain = cnv::IRProcessor::computeAutomaticGain(x);
    std::cout << "automatic gain: " << juce::String(cnv::IRProcessor::gainToDb(gain), 3) << " dB (x"
              << juce::String(gain, 6) << ")\n";

    const auto response = makeResponse(path, audio, cnv::IRProcessor::automaticGainDb);
    for (int ch = 0; ch < x.getNumChannels(); ++ch)
    {
        double energy = 0.0;
        // Summed in double, since adding many small squares to a large float would lose them.
        for (int i = 0; i < x.getNumSamples(); ++i)
            energy += double(x.getSample(ch, i)) * x.getSample(ch, i);
        const auto peak = x.getNumSamples() > 0 ? x.getMagnitude(ch, 0, x.getNumSamples()) : 0.0f;

        // Each channel is trimmed and prepared on its own, as each side of the processor does.
        juce::AudioBuffer<float> channel(1, x.getNumSamples());
        if (x.getNumSamples() > 0)
            channel.copyFrom(0, 0, x, ch, 0, x.getNumSamples());
        // Measured on the file's own samples, while the prepared length below counts samples at
        // the requested rate, so the two numbers can differ. The threshold equals the default of
        // the prepare command.
        const auto kept = cnv::FftConvolver::findTrimmedStretch(channel, -80.0);
        auto convolver = cnv::IRProcessor::makeConvolver(*response, ch);
        convolver->prepare(rate, defaultBlockSize);

        std::cout << "channel " << ch + 1 << ": peak " << juce::String(peak, 6) << " (" << formatDb(peak)
                  << "), energy " << juce::String(energy, 6) << "\n";
        // The end of the range is exclusive, hence the minus 1 in the text: a start of 10 and an
        // end of 110 print as samples 10 to 109, 100 in all.
        if (kept.isEmpty())
            std::cout << "channel " << ch + 1 << ": trim at -80 dB keeps nothing (silent)\n";
        else
            std::cout << "channel " << ch + 1 << ": trim at -80 dB keeps samples " << kept.getStart() << " to "
                      << kept.getEnd() - 1 << " (" << kept.getLength() << " samples)\n";
        std::cout << "channel " << ch + 1 << ": prepared length at " << rate
                  << " Hz: " << convolver->getPreparedResponse().getNumSamples() << " samples\n";
    }
    return 0;
}

int prepare(int argc, char** argv)
{
    const Arguments args(argc, argv, { "--rate", "--out", "--threshold" }, { "--no-trim", "--no-normalise" });
    const auto& path = args.file(0, 1);
    // The options are checked before the file is read, so a usage error shows first.
    const auto rate = parseRate(args.required("--rate"));
    const auto& out = args.required("--out");
    requireExtension(out, ".wav", "--out");
    const auto threshold = parseNumber(args.get("--threshold", "-80"), "--threshold");
    const auto audio = readAudio(path);
    const auto response = makeResponse(path, audio, cnv::IRProcessor::automaticGainDb);

    std::vector<std::unique_ptr<cnv::FftConvolver>> convolvers;
    int length = 0;
    for (int ch = 0; ch < audio.samples.getNumChannels(); ++ch)
    {
        // Every channel gets its own convolver. Its switches are set before prepare runs, and the
        // prepared response is read only after it.
        auto convolver = cnv::IRProcessor::makeConvolver(*response, ch);
        convolver->setTrimEnabled(! args.has("--no-trim"));
        convolver->setTrimThresholdDb(threshold);
        convolver->setNormaliseEnabled(! args.has("--no-normalise"));
        convolver->prepare(rate, defaultBlockSize);
        // The longest channel sets the length of the file. With 900 and 1000 samples both channels
        // get 1000, and the first ends in 100 zeros.
        length = std::max(length, convolver->getPreparedResponse().getNumSamples());
        convolvers.push_back(std::move(convolver));
    }

    // Channels trimmed to different lengths are padded with silence.
    juce::AudioBuffer<float> prepared(audio.samples.getNumChannels(), length);
    // A new AudioBuffer holds undefined samples, so the padding has to be cleared explicitly. A
    // channel with no prepared samples stays silent this way.
    prepared.clear();
    for (int ch = 0; ch < prepared.getNumChannels(); ++ch)
    {
        const auto& own = convolvers[static_cast<std::size_t>(ch)]->getPreparedResponse();
        if (own.getNumSamples() > 0)
            prepared.copyFrom(ch, 0, own, 0, 0, own.getNumSamples());
    }
    writeWav(out, prepared, rate);
    std::cout << out << ": " << prepared.getNumChannels() << " channels, " << length << " samples at " << rate
              << " Hz\n";
    return 0;
}

int convolve(int argc, char** argv)
{
    const Arguments args(argc, argv, { "--out", "--gain", "--block" }, { "--two-stage" });
    const auto& responsePath = args.file(0, 2);
    const auto& inputPath = args.file(1, 2);
    const auto& out = args.required("--out");
    requireExtension(out, ".wav", "--out");
    const auto gainText = args.get("--gain", "auto");
    const auto gainDb
        = gainText == "auto" ? cnv::IRProcessor::automaticGainDb : static_cast<float>(parseNumber(gainText, "--gain"));
    // automaticGainDb doubles as the mark for the automatic gain, so a typed level has to lie
    // above it to keep its meaning.
    if (gainText != "auto" && gainDb <= cnv::IRProcessor::automaticGainDb)
        throw UsageError("--gain must lie above -120 dB (or be auto): " + gainText);
    const auto blockSize = parseInteger(args.get("--block", std::to_string(defaultBlockSize)), "--block", 1, 65536);

    const auto responseAudio = readAudio(responsePath);
    const auto input = readAudio(inputPath);
    const auto response = makeResponse(responsePath, responseAudio, gainDb);

    // Two sides for a stereo response or a stereo input; a mono input then feeds both.
    const int sides = std::max(responseAudio.samples.getNumChannels(), input.samples.getNumChannels());
    cnv::IRProcessor processor(sides);
    // The response is loaded before prepare, and the convolvers are asked for only after it.
    // prepare gets the input's rate, which is also the rate of the written file.
    processor.runLoad(response, {}, {});
    processor.prepare(input.sampleRate, blockSize); // builds the loaded response, no fade

    // Starts at 1 so that a response with no prepared samples adds no tail and the length never
    // falls below the input's. An input of 1000 samples with a response of 200 gives 1199.
    int responseLength = 1;
    for (int side = 0; side < sides; ++side)
        responseLength
            = std::max(responseLength, processor.getCurrentConvolver(side)->getPreparedResponse().getNumSamples());

    // The input and then the response's tail.
    const auto length = input.samples.getNumSamples() + responseLength - 1;
    juce::AudioBuffer<float> io(sides, length);
    // The part behind the input must be silence, because the tail is computed by feeding it
    // through the convolver.
    io.clear();
    // The min maps side 1 of a mono input back to channel 0, so both sides hear the same input.
    for (int ch = 0; ch < sides; ++ch)
        if (input.samples.getNumSamples() > 0)
            io.copyFrom(ch, 0, input.samples, std::min(ch, input.samples.getNumChannels() - 1), 0,
                input.samples.getNumSamples());

    if (args.has("--two-stage"))
    {
        // The two-stage path takes only the prepared responses from the processor and runs its own
        // convolver for each channel. That object carries the tail from one call to the next, so
        // it must not be shared between channels. An empty response is passed as a null pointer
        // with length 0.
        for (int ch = 0; ch < sides; ++ch)
        {
            const auto& prepared = processor.getCurrentConvolver(ch)->getPreparedResponse();
            cnv::Fft2StageConvolver convolver;
            convolver.prepare(prepared.getNumSamples() > 0 ? prepared.getReadPointer(0) : nullptr,
                static_cast<std::size_t>(prepared.getNumSamples()), blockSize);
            auto* x = io.getWritePointer(ch);
            // Works in place. The last call is shorter when the length is no multiple of the
            // block: 1199 samples at 512 go as 512, 512 and 175.
            for (int offset = 0; offset < length; offset += blockSize)
                convolver.process(
                    x + offset, x + offset, static_cast<std::size_t>(std::min(blockSize, length - offset)));
        }
    }
    else
    {
        for (int offset = 0; offset < length; offset += blockSize)
        {
            const auto n = std::min(blockSize, length - offset);
            // This buffer only refers to the memory of io at the given offset, so the processor's
            // output lands in io without a copy.
            juce::AudioBuffer<float> block(io.getArrayOfWritePointers(), sides, offset, n);
            processor.process(block);
        }
    }
    // Applied once after either path, with the same factor, so the outputs of both can be
    // compared.
    io.applyGain(processor.getGain());
    writeWav(out, io, input.sampleRate);
    std::cout << out << ": " << sides << " channels, " << length << " samples at " << input.sampleRate << " Hz, gain "
              << juce::String(processor.getGainDb(), 3) << " dB\n";
    return 0;
}

int picture(int argc, char** argv)
{
    const Arguments args(argc, argv, { "--out", "--size", "--bpm" }, {});
    const auto& path = args.file(0, 1);
    const auto& out = args.required("--out");
    requireExtension(out, ".png", "--out");
    const auto size = juce::String(args.get("--size", "800x300"));
    if (! size.containsChar('x'))
        throw UsageError("--size must read WxH: " + size.toStdString());
    // Splits at the first "x": "800x300" gives 800 and 300. For "1x2x3" the height would be "2x3",
    // which parseNumber refuses.
    const auto width
        = parseInteger(size.upToFirstOccurrenceOf("x", false, false).toStdString(), "--size width", 16, 8192);
    const auto height
        = parseInteger(size.fromFirstOccurrenceOf("x", false, false).toStdString(), "--size height", 16, 8192);
    // 0 stands for no tempo. A typed 0 is refused below, so the two cannot be confused.
    const auto bpm = args.has("--bpm") ? parseNumber(args.required("--bpm"), "--bpm") : 0.0;
    if (args.has("--bpm") && ! (bpm > 0.0 && bpm <= 1000.0))
        throw UsageError("--bpm must lie above 0 and at most 1000");

    const auto audio = readAudio(path);
    const auto channels = audio.samples.getNumChannels();
    auto processor = std::make_shared<cnv::IRProcessor>(channels);
    // The same order as in convolve: load, then prepare, so the view gets a processor that already
    // holds its response.
    processor->runLoad(makeResponse(path, audio, cnv::IRProcessor::automaticGainDb), {}, {});
    processor->prepare(audio.sampleRate, defaultBlockSize);

    // Nothing on screen: the builders need no wait cursor.
    cnv::IRThumbnail::setWaitCursorFunction([](bool) {});
    cnv::IRWaveformComp view(processor, channels);
    if (bpm > 0.0)
        view.setTempo(static_cast<float>(bpm), true);
    view.setSize(width, height); // starts the builders
    // No message loop runs in this tool, so the builders are polled with short sleeps and the view
    // is then updated by hand.
    while (view.isBuildingThumbnails())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    view.updateFromThumbnails(); // the finest pass

    // The scale of 1 makes the image exactly width by height pixels.
    const auto image = view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f);
    writeReplacing(out, [&](std::unique_ptr<juce::FileOutputStream> stream) {
        juce::PNGImageFormat png;
        if (! png.writeImageToStream(image, *stream))
            return false;
        // The stream buffers, so a full disk may show only when it is flushed. The status is
        // therefore read afterwards, and a failure keeps the old target.
        stream->flush();
        return stream->getStatus().wasOk();
    });
    std::cout << out << ": " << width << "x" << height << "\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Declared outside the try block so that JUCE stays initialised until every component and
    // image made by a command is gone.
    const juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        // Must come before argv[1] is read, which is null when no command was given.
        if (argc < 2)
            throw UsageError("no command");
        const std::string command = argv[1];
        if (command == "info")
            return info(argc, argv);
        if (command == "prepare")
            return prepare(argc, argv);
        if (command == "convolve")
            return convolve(argc, argv);
        if (command == "picture")
            return picture(argc, argv);
        // Help that was asked for goes to standard output with exit code 0; after a mistake the
        // same text goes to standard error.
        if (command == "--help" || command == "help")
        {
            std::cout << usage;
            return 0;
        }
        throw UsageError("unknown command " + command);
    }
    catch (const UsageError& e)
    {
        // UsageError is itself a std::exception, so this handler has to stand before the general
        // one or it would never run.
        std::cerr << "irtool: " << e.what() << "\n" << usage;
        return 64;
    }
    catch (const std::exception& e)
    {
        std::cerr << "irtool: " << e.what() << "\n";
        return 1;
    }
}
