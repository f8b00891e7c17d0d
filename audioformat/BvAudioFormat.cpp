/*
 * Connects JUCE's audio-format classes to a codec that works through callbacks. Reading pulls:
 * readSamples copies from a reservoir holding the latest decoded block and, when the wanted sample
 * lies elsewhere, steps or seeks the decoder, whose write callback refills the reservoir before
 * control returns. Writing pushes: write hands samples to the encoder, which sends bytes out
 * through its own callbacks, and the destructor finishes the stream. The mapped reader wraps an
 * ordinary reader around a memory stream over the whole file. The callbacks are static and find
 * their object through the client pointer.
 */
#include "audioformat/BvAudioFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace cmn
{
namespace
{
// Given to the JUCE bases of the format, the reader and the writer, so that all three report the
// same name.
const char* const kFormatName = "bvkq file";

// The metadata ended where the frames begin.
bool atFirstFrame(BvacStreamDecoderState state)
{
    return state == BVAC_STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == BVAC_STREAM_DECODER_READ_FRAME;
}

// Scanning, seeking or decoding failed for good; the end of the input is no failure.
bool isErrorState(BvacStreamDecoderState state)
{
    return state == BVAC_STREAM_DECODER_OGG_ERROR || state == BVAC_STREAM_DECODER_SEEK_ERROR
           || state == BVAC_STREAM_DECODER_ABORTED || state == BVAC_STREAM_DECODER_MEMORY_ALLOCATION_ERROR
           || state == BVAC_STREAM_DECODER_UNINITIALIZED;
}

// Silences one span in each channel that has a buffer; a null entry is a channel the caller does
// not want. Callers pass their remaining count unchecked: zero or less returns before the cast to
// size_t could turn a negative count into a huge length.
void zeroRun(int* const* destChannels, int numDestChannels, int startOffset, int numSamples)
{
    if (numSamples <= 0)
        return;
    for (int ch = 0; ch < numDestChannels; ++ch)
        if (destChannels[ch] != nullptr)
            std::memset(destChannels[ch] + startOffset, 0, sizeof(int) * static_cast<size_t>(numSamples));
}

// Most significant byte first: 4096 in two bytes gives 0x10, 0x00. Bits above the given width are
// dropped, so the caller has to keep the value in range.
void putBigEndian(uint8_t* out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
}
} // namespace

// ----- format -----------------------------------------------------------------------------------

BvAudioFormat::BvAudioFormat() : juce::AudioFormat(juce::String(kFormatName), juce::StringArray(".bvac"))
{}

BvAudioFormat::~BvAudioFormat() = default;

juce::Array<int> BvAudioFormat::getPossibleSampleRates()
{
    // A list for callers to choose from. createWriterFor does not check a rate against it and
    // leaves the refusal to the encoder.
    return { 8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000 };
}

juce::Array<int> BvAudioFormat::getPossibleBitDepths()
{
    // createWriterFor refuses any depth not listed here, so adding one also opens it for writing.
    // The reader does not consult the list.
    return { 16, 24 };
}

bool BvAudioFormat::canDoStereo()
{
    return true;
}

bool BvAudioFormat::canDoMono()
{
    return true;
}

bool BvAudioFormat::isCompressed()
{
    return true;
}

juce::StringArray BvAudioFormat::getQualityOptions()
{
    // Callers pass the position in this array as qualityOptionIndex, so the order carries meaning.
    // The writer caps larger indices at 8, the last entry.
    return { "0 (Fastest)", "1", "2", "3", "4", "5 (Default)", "6", "7", "8 (Highest quality)" };
}

juce::AudioFormatReader* BvAudioFormat::createReaderFor(
    juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    auto reader = std::make_unique<BvacReader>(sourceStream);
    // A stream whose metadata could not be read would otherwise read as silence.
    if (reader->sampleRate > 0 && reader->isOk())
        return reader.release();
    // The reader owns the stream from its construction and would delete it on leaving this
    // function. Clearing input first leaves the stream with a caller that asked to keep it.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return nullptr;
}

juce::MemoryMappedAudioFormatReader* BvAudioFormat::createMemoryMappedReader(const juce::File& file)
{
    // Released to a raw pointer because the other overload takes ownership in that form; it also
    // answers a null stream with null.
    auto* stream = file.createInputStream().release();
    if (stream != nullptr && stream->failedToOpen())
    {
        delete stream;
        stream = nullptr;
    }
    return createMemoryMappedReader(stream);
}

juce::MemoryMappedAudioFormatReader* BvAudioFormat::createMemoryMappedReader(juce::FileInputStream* fin)
{
    if (fin == nullptr)
        return nullptr;
    const juce::File file = fin->getFile();
    // This temporary reader owns fin from here and deletes it on every return below. The mapped
    // reader gets only the file and the format details, and reads through its own mapping.
    BvacReader details(fin);
    if (details.lengthInSamples <= 0 || ! details.isOk())
        return nullptr;
    auto* reader = new BvacMemoryMappedReader(file, details);
    // Maps the full range at once, so the caller can read without mapping a section first.
    reader->mapSectionOfFile({ 0, details.lengthInSamples });
    return reader;
}

juce::AudioFormatWriter* BvAudioFormat::createWriterFor(juce::OutputStream* streamToWriteTo, double sampleRateToUse,
    unsigned int numberOfChannels, int bitsPerSample, const juce::StringPairArray&, int qualityOptionIndex)
{
    if (streamToWriteTo == nullptr || ! getPossibleBitDepths().contains(bitsPerSample))
        return nullptr;
    auto writer = std::make_unique<BvacWriter>(
        streamToWriteTo, sampleRateToUse, numberOfChannels, bitsPerSample, qualityOptionIndex);
    // A writer that failed to start lets go of the stream in its destructor, so a null result
    // leaves the stream with the caller. On success the stream belongs to the writer.
    if (writer->isOk())
        return writer.release();
    return nullptr;
}

// ----- reader -----------------------------------------------------------------------------------

BvAudioFormat::BvacReader::BvacReader(juce::InputStream* in) : juce::AudioFormatReader(in, kFormatName)
{
    lengthInSamples = 0;
    decoder = BvacStreamDecoder::create();
    // A failure in this chain returns with ok still false, which createReaderFor turns into a null
    // reader and readSamples into a failed read.
    if (decoder == nullptr
        || decoder->initStream(readCallback, seekCallback, tellCallback, lengthCallback, eofCallback, writeCallback,
               metadataCallback, errorCallback, this)
               != BVAC_STREAM_DECODER_INIT_STATUS_OK
        || ! decoder->reset())
        return;
    // Runs metadataCallback, which sets rate, depth, channel count and length and sizes the
    // reservoir before a frame is decoded into it.
    decoder->processUntilEndOfMetadata();
    // The metadata must end where the frames begin; anything else (a malformed seek table, a
    // short application block, a truncated header) leaves nothing trustworthy to read.
    ok = atFirstFrame(decoder->getState());
    if (! ok)
        return;

    if (lengthInSamples == 0 && sampleRate > 0)
    {
        // Without a stored total, the whole stream is decoded once just to find where it ends. The
        // flag makes writeCallback record block ends and leave the reservoir alone: blocks of 4096
        // at 0 and 4096 and a last one of 1000 at 8192 give 9192.
        scanningForLength = true;
        decoder->processUntilEndOfStream();
        scanningForLength = false;
        // Kept aside because reading the metadata again makes metadataCallback put the stored
        // total of 0 back.
        const juce::int64 counted = lengthInSamples;
        // Counting consumed the input: one that cannot go back to the start has nothing left.
        ok = decoder->reset();
        if (ok)
        {
            // Returns the decoder to the first frame while the reservoir is still empty at 0, so a
            // first read at sample 0 can step forward without seeking.
            decoder->processUntilEndOfMetadata();
            ok = atFirstFrame(decoder->getState());
        }
        lengthInSamples = counted;
    }
}

BvAudioFormat::BvacReader::~BvacReader()
{
    // This runs before the base destructor, so the decoder is gone before the stream its callbacks
    // read from is deleted.
    BvacStreamDecoder::destroy(decoder);
}

bool BvAudioFormat::BvacReader::decoderFailed() const
{
    return isErrorState(decoder->getState());
}

// Serves the request in runs. Each pass copies what the reservoir covers, silences a gap in front
// of it, or decodes one more step and looks again. Destination offset, source position and
// remaining count move together, and whatever remains when the loop stops is zeroed.
bool BvAudioFormat::BvacReader::readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
    juce::int64 startSampleInFile, int numSamples)
{
    if (! ok)
        return false;
    // A failed seek fails the read that asked for it; later reads seek afresh from a clean decoder.
    if (decoder->getState() == BVAC_STREAM_DECODER_SEEK_ERROR && decoder->flush())
    {
        reservoirStart = missingFrom = samplesInReservoir = 0;
        // The emptied reservoir at 0 would make a request for sample 100 look close enough to step
        // to, although the input may stand anywhere. This flag forces a seek instead.
        positionLost = true;
    }
    // An error that the flush above did not clear, such as an aborted frame, skips the loop: the
    // request is zeroed and the read fails.
    bool failed = decoderFailed();
    while (numSamples > 0 && ! failed)
    {
        const juce::int64 reservoirEnd = reservoirStart + samplesInReservoir;
        if (startSampleInFile >= reservoirStart && startSampleInFile < reservoirEnd)
        {
            // With 4096 samples held from 8192, a request for 200 from 12200 gets 88 here, taken
            // at offset 4008. The other 112 wait for the next pass.
            const int n = static_cast<int>(std::min<juce::int64>(numSamples, reservoirEnd - startSampleInFile));
            const int offset = static_cast<int>(startSampleInFile - reservoirStart);
            // Destination channels beyond the reservoir's are not touched here; the mapped reader
            // silences them itself.
            const int channels = std::min(numDestChannels, reservoir.getNumChannels());
            for (int ch = 0; ch < channels; ++ch)
                if (destChannels[ch] != nullptr)
                    std::memcpy(destChannels[ch] + startOffsetInDestBuffer, reservoir.getReadPointer(ch, offset),
                        sizeof(int) * static_cast<size_t>(n));
            startOffsetInDestBuffer += n;
            startSampleInFile += n;
            numSamples -= n;
            continue;
        }
        // Reading past the end is no failure: the rest is zeroed and the result stays true.
        if (startSampleInFile >= lengthInSamples)
            break;
        // Samples the decoder stepped over (frames dropped beyond its gap fill) are silent.
        if (startSampleInFile >= missingFrom && startSampleInFile < reservoirStart)
        {
            // If the last step began at 4096 but its block starts at 8192, a request at 5000 gets
            // up to 3192 zeros before copying resumes.
            const int n = static_cast<int>(std::min<juce::int64>(numSamples, reservoirStart - startSampleInFile));
            zeroRun(destChannels, numDestChannels, startOffsetInDestBuffer, n);
            startOffsetInDestBuffer += n;
            startSampleInFile += n;
            numSamples -= n;
            continue;
        }
        // Going back needs a seek, and so does going further ahead than the held block or 511
        // samples, whichever is more. With 4096 samples held from 0, sample 4096 is the next step
        // but 4097 seeks; with nothing held at 0, requests up to 511 are reached by stepping.
        if (positionLost || startSampleInFile < reservoirStart
            || startSampleInFile > reservoirStart + std::max<juce::int64>(samplesInReservoir, 511))
        {
            positionLost = false;
            // These fields must be set before the call, because writeCallback runs inside
            // seekAbsolute and fills them in; resetting them afterwards would discard the new
            // block. If that block starts after the target, missingFrom makes the samples between
            // read as silence.
            reservoirStart = startSampleInFile;
            samplesInReservoir = 0;
            missingFrom = startSampleInFile;
            // A seek can also fail before it starts (an input of unknown length), leaving the
            // decoder's state as it was.
            failed = ! decoder->seekAbsolute(static_cast<uint64_t>(startSampleInFile));
        }
        else
        {
            // Moves to the end of the used block before decoding, so missingFrom marks where the
            // next block is expected. A block that starts later then shows how much was skipped.
            reservoirStart += samplesInReservoir;
            samplesInReservoir = 0;
            missingFrom = reservoirStart;
            decoder->processSingle();
        }
        // A failed seek or an aborted frame must not read as silence.
        failed = failed || decoderFailed();
        // Nothing was delivered, as at the end of the input. Without this stop the loop would ask
        // for the same sample for ever.
        if (samplesInReservoir == 0)
            break;
    }
    // After a complete read the count is 0 and this does nothing.
    zeroRun(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
    return ! failed;
}

BvacStreamDecoderReadStatus BvAudioFormat::BvacReader::readCallback(
    const BvacStreamDecoder*, uint8_t buffer[], size_t* bytes, void* client)
{
    auto* self = static_cast<BvacReader*>(client);
    // JUCE reads take an int, so a request is capped at 2^30 bytes.
    const int wanted = static_cast<int>(std::min<size_t>(*bytes, 1u << 30));
    // An empty or failed read is passed on as zero bytes, not as an error or an end; whether the
    // input is exhausted is answered by eofCallback.
    const int got = self->input->read(buffer, wanted);
    *bytes = got > 0 ? static_cast<size_t>(got) : 0;
    return BVAC_STREAM_DECODER_READ_STATUS_CONTINUE;
}

BvacStreamDecoderSeekStatus BvAudioFormat::BvacReader::seekCallback(
    const BvacStreamDecoder*, uint64_t offset, void* client)
{
    // An input that cannot go there (a pipe) must say so, or the decoder reads from wherever it is.
    if (offset > static_cast<uint64_t>(std::numeric_limits<juce::int64>::max())
        || ! static_cast<BvacReader*>(client)->input->setPosition(static_cast<juce::int64>(offset)))
        return BVAC_STREAM_DECODER_SEEK_STATUS_ERROR;
    // The codec counts offsets unsigned and JUCE signed, which is why the test above refuses
    // anything over 2^63 - 1 before the cast could make it negative.
    return BVAC_STREAM_DECODER_SEEK_STATUS_OK;
}

BvacStreamDecoderTellStatus BvAudioFormat::BvacReader::tellCallback(
    const BvacStreamDecoder*, uint64_t* offset, void* client)
{
    *offset = static_cast<uint64_t>(static_cast<BvacReader*>(client)->input->getPosition());
    return BVAC_STREAM_DECODER_TELL_STATUS_OK;
}

BvacStreamDecoderLengthStatus BvAudioFormat::BvacReader::lengthCallback(
    const BvacStreamDecoder*, uint64_t* length, void* client)
{
    // Cast without the check below, a length of -1 would become 2^64 - 1.
    const juce::int64 total = static_cast<BvacReader*>(client)->input->getTotalLength();
    // A stream of unknown length cannot be searched.
    if (total < 0)
        return BVAC_STREAM_DECODER_LENGTH_STATUS_ERROR;
    *length = static_cast<uint64_t>(total);
    return BVAC_STREAM_DECODER_LENGTH_STATUS_OK;
}

bool BvAudioFormat::BvacReader::eofCallback(const BvacStreamDecoder*, void* client)
{
    return static_cast<BvacReader*>(client)->input->isExhausted();
}

// Runs inside the decoder calls made by the constructor and readSamples. Each block replaces the
// reservoir's contents instead of being appended, so a block not yet copied out is lost when the
// next one arrives.
BvacStreamDecoderWriteStatus BvAudioFormat::BvacReader::writeCallback(
    const BvacStreamDecoder*, const BvacFrame* frame, const int32_t* const buffer[], void* client)
{
    auto* self = static_cast<BvacReader*>(client);
    const uint32_t count = frame->header.blockSize;
    // Taken as the number of the block's first sample, in the same unit as lengthInSamples.
    const auto first = static_cast<juce::int64>(frame->header.number);
    if (self->scanningForLength)
    {
        // A maximum, not a sum: frames missing in the middle still count towards the length, and a
        // block out of order cannot shorten it.
        self->lengthInSamples = std::max(self->lengthInSamples, first + count);
        return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }
    // Each frame is scaled by its own depth, which must fit the stream's.
    const uint32_t frameBits = frame->header.bitsPerSample;
    // A depth of 0 would make the shift below 32 bits wide, which is undefined, and zero channels
    // would give a source index of -1. The abort leaves the decoder in an error state, so the read
    // that triggered it fails.
    if (frameBits == 0 || frameBits > self->bitsPerSample || frame->header.channels == 0)
        return BVAC_STREAM_DECODER_WRITE_STATUS_ABORT;
    // A block larger than the reservoir gets a fresh buffer; the old contents are overwritten
    // anyway.
    if (static_cast<int>(count) > self->reservoir.getNumSamples())
        self->reservoir = juce::AudioBuffer<int>(self->reservoir.getNumChannels(), static_cast<int>(count));
    // Moves right-aligned samples to the top of the 32-bit range: at 16 bits the shift is 16, so 1
    // becomes 65536 and -32768 becomes the lowest int. The shift is done unsigned so that negative
    // samples are well defined.
    const uint32_t shift = 32 - frameBits;
    const int frameChannels = static_cast<int>(std::min<uint32_t>(frame->header.channels, kBvacMaxChannels));
    for (int ch = 0; ch < self->reservoir.getNumChannels(); ++ch)
    {
        // A frame with fewer channels than the stream repeats its last one: a mono frame in a
        // stereo stream fills both sides from channel 0. A missing buffer falls back to the
        // nearest lower channel, and to silence if channel 0 is missing too.
        int source = std::min(ch, frameChannels - 1);
        while (source > 0 && buffer[source] == nullptr)
            --source;
        const int32_t* in = buffer[source];
        int* out = self->reservoir.getWritePointer(ch);
        if (in == nullptr)
        {
            std::memset(out, 0, sizeof(int) * count);
            continue;
        }
        for (uint32_t i = 0; i < count; ++i)
            out[i] = static_cast<int>(static_cast<uint32_t>(in[i]) << shift);
    }
    // A dropped frame arrives as the decoder's silent fill and the next frame in one step: each
    // block goes where its own first sample says, and what no block covers reads as silence.
    self->reservoirStart = first;
    self->samplesInReservoir = count;
    return BVAC_STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void BvAudioFormat::BvacReader::metadataCallback(
    const BvacStreamDecoder*, const BvacStreamMetadata* metadata, void* client)
{
    // Other metadata is ignored. sampleRate stays 0 until the stream information arrives, which is
    // what createReaderFor and the length scan test for.
    if (metadata->type != BVAC_METADATA_TYPE_STREAMINFO)
        return;
    auto* self = static_cast<BvacReader*>(client);
    const BvacStreamInfo& info = metadata->data.streamInfo;
    self->sampleRate = info.sampleRate;
    self->bitsPerSample = info.bitsPerSample;
    self->lengthInSamples = static_cast<juce::int64>(info.totalSamples);
    self->numChannels = info.channels;
    const int channels = static_cast<int>(info.channels);
    // Twice the announced maximum, so 8192 samples for blocks of 4096; writeCallback still
    // replaces the buffer for a larger frame. The comparison below spares an allocation when the
    // metadata is read a second time after the length scan.
    const int samples = static_cast<int>(2 * info.maxBlockSize);
    if (self->reservoir.getNumChannels() != channels || self->reservoir.getNumSamples() != samples)
        self->reservoir = juce::AudioBuffer<int>(channels, samples); // resizing would copy as floats
}

// ----- writer -----------------------------------------------------------------------------------

BvAudioFormat::BvacWriter::BvacWriter(
    juce::OutputStream* out, double rate, unsigned int channels, int bits, int qualityOptionIndex)
    : juce::AudioFormatWriter(out, kFormatName, rate, channels, static_cast<unsigned int>(bits))
{
    // Taken before initStream can write anything. The output may already hold other data, and
    // metadataCallback later needs the place where this stream began.
    const juce::int64 position = output->getPosition();
    streamStartPos = position < 0 ? 0 : position;
    encoder = BvacStreamEncoder::create();
    if (encoder == nullptr)
        return;
    // Every option sets its level, "0 (Fastest)" included.
    if (qualityOptionIndex >= 0)
        encoder->setCompressionLevel(static_cast<uint32_t>(std::min(qualityOptionIndex, 8)));
    // Mid and side are built from a pair of channels, so both settings are off for any other
    // count.
    encoder->setDoMidSideStereo(channels == 2);
    encoder->setLooseMidSideStereo(channels == 2);
    encoder->setChannels(channels);
    encoder->setBitsPerSample(static_cast<uint32_t>(std::min(bits, 24)));
    // Truncated to whole hertz; out-of-range rates become 0, which the encoder refuses.
    encoder->setSampleRate(rate >= 0.0 && rate < 4294967296.0 ? static_cast<uint32_t>(rate) : 0u);
    encoder->setBlockSize(0);
    ok = encoder->initStream(writeCallback, seekCallback, tellCallback, metadataCallback, this)
         == BVAC_STREAM_ENCODER_INIT_STATUS_OK;
}

BvAudioFormat::BvacWriter::~BvacWriter()
{
    if (ok)
    {
        // finish still sends the last frame and the final stream information through the
        // callbacks, so it has to run while the output and the encoder both exist. The base
        // destructor deletes the output afterwards.
        encoder->finish();
        output->flush();
    }
    else
        output = nullptr; // the caller keeps a stream that no writer took over
    BvacStreamEncoder::destroy(encoder);
}

bool BvAudioFormat::BvacWriter::write(const int** samples, int numSamples)
{
    // A negative count must stop here, since the casts to unsigned types below would make it
    // enormous.
    if (! ok || numSamples < 0)
        return false;
    const int channels = static_cast<int>(numChannels);
    const int32_t* pointers[kBvacMaxChannels] = {};
    // JUCE samples fill 32 bits and the codec wants them right-aligned. At 16 bits, 0x7FFF0000
    // becomes 32767 and -65536 becomes -1, because the right shift keeps the sign.
    const int shift = 32 - static_cast<int>(bitsPerSample);
    if (shift > 0)
    {
        // All channels share one block, back to back: two channels of 512 samples need 1024 ints
        // and the second starts at 512. The block is kept between calls and only grows, so steady
        // block sizes allocate once.
        const size_t needed = static_cast<size_t>(channels) * static_cast<size_t>(numSamples);
        if (needed > shiftedCapacity)
        {
            shifted.realloc(needed);
            shiftedCapacity = needed;
        }
        // A null entry ends the channel list early, and the remaining pointers handed to the
        // encoder stay null.
        for (int ch = 0; ch < channels && samples[ch] != nullptr; ++ch)
        {
            int* out = shifted.get() + static_cast<size_t>(ch) * static_cast<size_t>(numSamples);
            for (int i = 0; i < numSamples; ++i)
                out[i] = samples[ch][i] >> shift;
            pointers[ch] = out;
        }
    }
    else
        for (int ch = 0; ch < channels; ++ch)
            pointers[ch] = samples[ch];
    return encoder->process(pointers, static_cast<uint32_t>(numSamples));
}

BvacStreamEncoderWriteStatus BvAudioFormat::BvacWriter::writeCallback(
    const BvacStreamEncoder*, const uint8_t buffer[], size_t bytes, uint32_t samples, uint32_t frame, void* client)
{
    auto* self = static_cast<BvacWriter*>(client);
    // The hook replaces the write to the stream, so a hook that wants the bytes there has to write
    // them itself.
    const bool written = self->outputHook ? self->outputHook(self->output, frame, samples, bytes, buffer)
                                          : self->output->write(buffer, bytes);
    return written ? BVAC_STREAM_ENCODER_WRITE_STATUS_OK : BVAC_STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

BvacStreamEncoderSeekStatus BvAudioFormat::BvacWriter::seekCallback(const BvacStreamEncoder*, uint64_t, void*)
{
    // The final stream information is rewritten by the metadata callback instead.
    return BVAC_STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
}

BvacStreamEncoderTellStatus BvAudioFormat::BvacWriter::tellCallback(
    const BvacStreamEncoder*, uint64_t* offset, void* client)
{
    if (client == nullptr)
        return BVAC_STREAM_ENCODER_TELL_STATUS_UNSUPPORTED;
    const juce::int64 position = static_cast<BvacWriter*>(client)->output->getPosition();
    *offset = static_cast<uint64_t>(position < 0 ? 0 : position);
    return BVAC_STREAM_ENCODER_TELL_STATUS_OK;
}

// Goes back and overwrites the stream information with its final values. The fields take 34 bytes:
// 10 of block and frame sizes, 8 packed and 16 of checksum.
void BvAudioFormat::BvacWriter::metadataCallback(const BvacStreamEncoder*, const BvacStreamInfo* info, void* client)
{
    auto* self = static_cast<BvacWriter*>(client);
    uint8_t body[kBvacStreamInfoLength];
    putBigEndian(body, info->minBlockSize, 2);
    putBigEndian(body + 2, info->maxBlockSize, 2);
    putBigEndian(body + 4, info->minFrameSize, 3);
    putBigEndian(body + 7, info->maxFrameSize, 3);
    // The field has 36 bits, and a larger total would spill into the sample depth. It is stored as
    // 0 instead, which BvacReader takes as unknown and answers by counting.
    const uint64_t total = info->totalSamples < (uint64_t { 1 } << 36) ? info->totalSamples : 0;
    // 20 bits of sample rate, 3 of channels minus 1, 5 of bits per sample minus 1, 36 of total.
    const uint64_t packed = (uint64_t { info->sampleRate } << 44) | (uint64_t { info->channels - 1 } << 41)
                            | (uint64_t { info->bitsPerSample - 1 } << 36) | total;
    // For 44100 Hz, two channels and 16 bits, the packed word begins with the hex digits 0AC442F
    // and the total fills the other nine.
    putBigEndian(body + 10, packed, 8);
    std::memcpy(body + 18, info->md5sum, 16);
    // An output that cannot move back is left as it is. These writes go straight to the output and
    // do not pass through outputHook.
    if (self->output->setPosition(self->streamStartPos + 4))
    {
        self->output->writeIntBigEndian(static_cast<int>(kBvacStreamInfoLength));
        self->output->write(body, sizeof(body));
    }
}

// ----- memory-mapped reader ---------------------------------------------------------------------

// The base's data layout is not used: every operation goes through the inner reader, and a
// frame size of 0 keeps the base's sample pointers on the first mapped byte.
BvAudioFormat::BvacMemoryMappedReader::BvacMemoryMappedReader(
    const juce::File& file, const juce::AudioFormatReader& details)
    : juce::MemoryMappedAudioFormatReader(file, details, 0, file.getSize(), 0)
{}

BvAudioFormat::BvacMemoryMappedReader::~BvacMemoryMappedReader()
{
    // The inner reader's stream points into the base's mapping without owning it, so it must not
    // outlive that mapping.
    inner.reset();
}

void BvAudioFormat::BvacMemoryMappedReader::readMaxLevels(
    juce::int64, juce::int64, juce::Range<float>* results, int numChannelsToRead)
{
    for (int ch = 0; ch < numChannelsToRead; ++ch)
        results[ch] = juce::Range<float>();
}

bool BvAudioFormat::BvacMemoryMappedReader::readSamples(int* const* destChannels, int numDestChannels,
    int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;
    // With 1000 samples in the file, a request for 256 from 900 leaves 100: the whole span is
    // zeroed, then the inner reader fills the first 100.
    const juce::int64 remaining
        = std::max<juce::int64>(0, lengthInSamples - std::max<juce::int64>(startSampleInFile, 0));
    if (remaining < numSamples)
    {
        zeroRun(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
        numSamples = static_cast<int>(remaining);
        if (numSamples == 0)
            return startSampleInFile >= 0;
    }
    // The whole file is mapped, yet only the section asked for is served. With 1000 to 2000
    // mapped, 200 samples from 1900 are refused as a whole.
    const bool served = inner != nullptr && startSampleInFile >= mappedSection.getStart()
                        && mappedSection.getEnd() >= startSampleInFile + numSamples;
    if (served
        && inner->readSamples(destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples))
    {
        // Channels the stream does not have are silent.
        zeroRun(destChannels + std::min<int>(numDestChannels, static_cast<int>(inner->numChannels)),
            std::max(0, numDestChannels - static_cast<int>(inner->numChannels)), startOffsetInDestBuffer, numSamples);
        return true;
    }
    // Also wipes whatever a failed inner read had already copied, so a failure leaves plain
    // silence.
    zeroRun(destChannels, numDestChannels, startOffsetInDestBuffer, numSamples);
    return false;
}

bool BvAudioFormat::BvacMemoryMappedReader::mapSectionOfFile(juce::Range<juce::int64> samplesToMap)
{
    // mappedSection holds the range after clamping, so asking again with an end beyond the last
    // sample maps the file anew.
    if (map != nullptr && mappedSection == samplesToMap)
        return true;
    // The reader over the old mapping goes before the mapping does.
    inner.reset();
    // Sample numbers do not translate into byte offsets in compressed data, and the inner reader
    // has to start at the metadata, so the mapping covers the file whatever range is asked for.
    map.reset(new juce::MemoryMappedFile(
        file, juce::Range<juce::int64>(0, file.getSize()), juce::MemoryMappedFile::readOnly));
    if (map->getData() == nullptr)
    {
        map.reset();
        mappedSection = {};
        return false;
    }
    const juce::int64 start = std::max<juce::int64>(0, samplesToMap.getStart());
    // A range wholly beyond the end becomes empty, not inverted: 5000 to 6000 in a file of 1000
    // samples gives 5000 to 5000.
    const juce::int64 end = std::max(start, std::min(lengthInSamples, samplesToMap.getEnd()));
    mappedSection = { start, end };
    // The false keeps the stream from copying the data, so it reads the mapped bytes directly. The
    // new reader owns the stream and reads the metadata at once.
    inner = std::make_unique<BvacReader>(new juce::MemoryInputStream(map->getData(), map->getSize(), false));
    return true;
}

void BvAudioFormat::BvacMemoryMappedReader::getSample(juce::int64, float* result) const noexcept
{
    for (unsigned int ch = 0; ch < numChannels; ++ch)
        result[ch] = 0.0f;
}
} // namespace cmn
