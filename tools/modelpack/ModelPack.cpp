// modelpack: writes "BVMB" model records and "BVFW" containers from a JSON layer description and a
// weight file, and dumps what a record, container or JSON description holds and whether the
// plug-in would load it. See README.md.

#include "models/ByteReader.h"
#include "models/ModelDataReader.h"
#include "models/ModelDescription.h"
#include "models/ModelFactory.h"
#include "models/ModelRecordWriter.h"
#include "models/WaveNet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// A separate type so that main can tell a wrong command line from a failure in the data: it is
// caught before std::exception, prints the usage text and ends with 64 instead of 1.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The option names here are repeated in the allow calls of packRecord and packContainer, so a new
// option has to be added in both places.
const char* const usage
    = "usage:\n"
      "  modelpack record --description FILE.json [--weights FILE] [--sample-rate HZ] [--loudness DB]\n"
      "                   [--input-level DBU] [--output-level DBU] [--kind N] --output FILE.bvmb\n"
      "  modelpack container [--version N] --output FILE.bvfw INPUT[:VALUE]...\n"
      "  modelpack dump FILE\n";

// An empty file gives an empty vector, not an error; the callers check the size before they look
// at the first bytes.
Bytes readFile(const std::string& path)
{
    // Binary mode keeps line-end translation from changing the bytes on platforms that do it.
    std::ifstream in(path, std::ios::binary);
    if (! in)
        throw std::runtime_error("cannot open " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes to a neighbouring ".part" file and then renames it to the target, so a write that is seen
// to fail throws before the target is touched. The inner block destroys the stream, which closes
// the file, before the rename.
void writeFile(const std::string& path, const Bytes& bytes)
{
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (! out)
            throw std::runtime_error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot replace " + path);
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    // The size test must come first: for a text shorter than the suffix the subtraction would wrap
    // around and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Accepts a text only if std::stod uses it to the last character: "48000" passes, while "48k"
// stops at 2 of 3 characters and is refused. A text without a number and one out of range make
// std::stod throw, which ends in the same UsageError.
double parseNumber(const std::string& text, const std::string& what)
{
    size_t used = 0;
    double value = 0.0;
    try
    {
        value = std::stod(text, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    // The test for zero is needed for an empty text, where used and the size are both 0 and the
    // second test alone would let it through.
    if (used == 0 || used != text.size())
        throw UsageError(what + " is not a number: " + text);
    return value;
}

/** Raw little-endian float32, or text numbers separated by white space or commas (.txt, .csv). */
std::vector<float> readWeights(const std::string& path)
{
    const auto bytes = readFile(path);
    std::vector<float> weights;
    if (endsWith(path, ".txt") || endsWith(path, ".csv"))
    {
        std::string text(bytes.begin(), bytes.end());
        // With commas turned into blanks one extraction loop handles both separators. Empty fields
        // vanish, so "1,,2" gives two weights and no zero between them.
        for (auto& c : text)
            if (c == ',')
                c = ' ';
        std::istringstream in(text);
        std::string token;
        // A token that is not a number throws UsageError, so a bad text weight file ends with exit
        // code 64 and not 1.
        while (in >> token)
            weights.push_back(static_cast<float>(parseNumber(token, "weight")));
        return weights;
    }

    if (bytes.size() % 4 != 0)
        throw std::runtime_error(
            path + ": " + std::to_string(bytes.size()) + " bytes is not a whole number of float32 values");
    nmdl::ByteReader reader(bytes.data(), bytes.size());
    weights.resize(bytes.size() / 4);
    reader.readFloats(weights.data(), weights.size());
    return weights;
}

nlohmann::json parseJson(const Bytes& bytes, const std::string& path)
{
    // The last argument turns exceptions off; broken JSON comes back as a discarded value, which
    // the next line reports together with the path.
    auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded() || ! json.is_object())
        throw std::runtime_error(path + ": not a JSON object");
    // A missing version is filled in only on this path. The dump command parses its JSON by itself
    // and shows the file as it stands.
    if (! json.contains("version"))
        json["version"] = "1.0.0";
    return json;
}

// Options that change the JSON must be merged before this call. Missing weights are tested
// separately because readJson only answers yes or no, and this case deserves its own message.
nmdl::ModelDescription describe(const nlohmann::json& json, const std::string& path)
{
    if (! json.contains("weights"))
        throw std::runtime_error(path + ": no weights (give --weights or a \"weights\" array)");
    nmdl::ModelDescription d;
    if (! d.readJson(json))
        throw std::runtime_error(path
                                 + ": the description is refused (a required key is missing or has the wrong type;"
                                   " see tools/modelpack/README.md)");
    return d;
}

const char* architectureName(int id)
{
    switch (id)
    {
        case nmdl::architectureId::waveNet: return "WaveNet";
        case nmdl::architectureId::convNet: return "ConvNet";
        case nmdl::architectureId::lstm: return "LSTM";
        case nmdl::architectureId::linear: return "Linear";
        default: return "unknown: the plug-in skips it";
    }
}

/** The plug-in's verdict on one description: empty when it builds. */
std::string problemOf(const nmdl::ModelDescription& d)
{
    auto problem = nmdl::checkDescription(d);
    if (! problem.empty())
    {
        // A negative expected count is taken to mean that none is available, and the hint is left
        // out. Otherwise a mismatch adds, for instance, "(100 weights, the sizes need 120)".
        const auto expected = nmdl::expectedWeightCount(d);
        if (expected >= 0 && expected != static_cast<int64_t>(d.weights.size()))
            problem += " (" + std::to_string(d.weights.size()) + " weights, the sizes need " + std::to_string(expected)
                       + ")";
    }
    return problem;
}

// Checks in two stages: first the description by problemOf, then a real construction whose result
// is dropped, because createModel can still throw. Both failures come out as one error that begins
// with the input's name.
void requireBuildable(const nmdl::ModelDescription& d, const std::string& what)
{
    if (const auto problem = problemOf(d); ! problem.empty())
        throw std::runtime_error(what + ": " + problem);
    try
    {
        nmdl::createModel(d);
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error(what + ": " + e.what());
    }
}

template <typename List>
std::string joined(const List& values)
{
    std::ostringstream out;
    // The blank goes before each value but the first, so 1, 2, 4 gives "1 2 4" and an empty list
    // gives an empty text.
    for (size_t i = 0; i < values.size(); ++i)
        out << (i > 0 ? " " : "") << values[i];
    return out.str();
}

// An absent value prints as "-", which keeps it apart from a stored zero, printed as "0 dB".
std::string optionalText(const std::optional<double>& value, const char* unit)
{
    if (! value)
        return "-";
    std::ostringstream out;
    out << *value << " " << unit;
    return out.str();
}

// Prints the details before the verdict and builds no model, so a description that would be
// refused can still be inspected.
void print(const nmdl::ModelDescription& d)
{
    // The kind is a byte, which the stream would print as a character; the braces make it an int.
    std::cout << "  kind " << int { d.kind } << ", architecture " << d.architecture << " ("
              << architectureName(d.architecture) << "), sample rate " << d.sampleRate << " Hz\n";
    const auto expected = nmdl::expectedWeightCount(d);
    std::cout << "  weights " << d.weights.size();
    if (expected >= 0)
        std::cout << " (the sizes need " << expected << ")";
    std::cout << "\n  loudness " << optionalText(d.loudness, "dB") << ", input level "
              << optionalText(d.inputLevelDbu, "dBu") << ", output level " << optionalText(d.outputLevelDbu, "dBu")
              << "\n";

    switch (d.architecture)
    {
        case nmdl::architectureId::waveNet:
        {
            std::cout << "  head " << (d.head ? "yes" : "no") << ", head scale field " << d.headScale;
            // The scale shown is the last of the expected weights, so with 100 expected it is
            // weight 99. The test keeps the index in range when the description holds too few
            // weights or has no expected count.
            if (expected >= 1 && static_cast<int64_t>(d.weights.size()) >= expected)
                std::cout << ", head scale used (weight " << expected - 1 << ") "
                          << d.weights[static_cast<size_t>(expected - 1)];
            std::cout << "\n";
            for (size_t i = 0; i < d.layerArrays.size(); ++i)
            {
                const auto& a = d.layerArrays[i];
                // The fields are filled by position, so their order must follow the declaration of
                // LayerArrayParams. Receptive field and weight count are then worked out from
                // these parameters without building a layer.
                const nmdl::wavenet::LayerArrayParams p { a.inputSize, a.conditionSize, a.headSize, a.channels,
                    a.kernelSize, std::vector<int>(a.dilations.begin(), a.dilations.end()), a.activation, a.gated,
                    a.headBias };
                std::cout << "  layer array " << i + 1 << ": input " << a.inputSize << ", condition " << a.conditionSize
                          << ", head " << a.headSize << ", channels " << a.channels << ", kernel " << a.kernelSize
                          << ", dilations " << joined(a.dilations) << ", activation " << a.activation << ", gated "
                          << (a.gated ? "yes" : "no") << ", head bias " << (a.headBias ? "yes" : "no")
                          << ", receptive field " << nmdl::wavenet::LayerArray::receptiveField(p) << ", weights "
                          << nmdl::wavenet::LayerArray::weightCount(p) << "\n";
            }
            break;
        }
        case nmdl::architectureId::convNet:
            std::cout << "  channels " << d.channels << ", batchnorm " << (d.batchnorm ? "yes" : "no") << ", dilations "
                      << joined(d.dilations) << ", activation " << d.activation << "\n";
            break;
        case nmdl::architectureId::lstm:
            std::cout << "  layers " << d.numLayers << ", input size " << d.inputSize << ", hidden size "
                      << d.hiddenSize << "\n";
            break;
        case nmdl::architectureId::linear:
            std::cout << "  receptive field " << d.receptiveField << ", bias " << (d.bias ? "yes" : "no") << "\n";
            break;
        default: break;
    }

    // This verdict covers one description by itself; the verdict on the whole file comes from
    // dump.
    const auto problem = problemOf(d);
    std::cout << "  " << (problem.empty() ? "builds" : "refused: " + problem) << "\n";
}

//==============================================================================
struct Arguments
{
    std::vector<std::string> positional;
    // Names keep their leading dashes, and repeated options are all kept in command-line order.
    std::vector<std::pair<std::string, std::string>> options;

    // Splits the command line from index first on; main passes 2 to skip the program and command
    // names. Names are not checked here but in allow, since each command takes different ones.
    Arguments(int argc, char** argv, int first)
    {
        for (int i = first; i < argc; ++i)
        {
            const std::string arg = argv[i];
            // The argument after an option is taken as its value whatever it looks like, so
            // "--loudness -12" works. An argument with a single dash counts as positional.
            if (arg.rfind("--", 0) == 0)
            {
                if (i + 1 >= argc)
                    throw UsageError(arg + " needs a value");
                options.emplace_back(arg, argv[++i]);
            }
            else
                positional.push_back(arg);
        }
    }

    // Returns null when the option is absent and the first value when it is repeated. The pointer
    // refers into options and holds only as long as this object lives unchanged.
    const std::string* find(const std::string& name) const
    {
        for (const auto& [key, value] : options)
            if (key == name)
                return &value;
        return nullptr;
    }

    std::string required(const std::string& name) const
    {
        if (const auto* value = find(name))
            return *value;
        throw UsageError(name + " is required");
    }

    // The comparison is by content, as key is a std::string. An empty list refuses every option,
    // which is how dump uses it.
    void allow(std::initializer_list<const char*> names) const
    {
        for (const auto& [key, value] : options)
            if (std::find_if(names.begin(), names.end(), [&key](const char* n) { return key == n; }) == names.end())
                throw UsageError("unknown option " + key);
    }
};

// Merges the options into the JSON, turns that into a description, tries to build it and only then
// writes, so a refused input leaves no output file.
int packRecord(const Arguments& args)
{
    args.allow({ "--description", "--weights", "--sample-rate", "--loudness", "--input-level", "--output-level",
        "--kind", "--output" });
    if (! args.positional.empty())
        throw UsageError("unexpected argument " + args.positional.front());

    const auto descriptionPath = args.required("--description");
    const auto output = args.required("--output");
    auto json = parseJson(readFile(descriptionPath), descriptionPath);
    // The weight file replaces a "weights" array already in the JSON.
    if (const auto* path = args.find("--weights"))
        json["weights"] = readWeights(*path);
    if (const auto* rate = args.find("--sample-rate"))
        json["sample_rate"] = parseNumber(*rate, "--sample-rate");
    const std::pair<const char*, const char*> metadata[] = { { "--loudness", "loudness" },
        { "--input-level", "input_level_dbu" }, { "--output-level", "output_level_dbu" } };
    // Indexing creates the "metadata" object if the description has none; other keys in it stay as
    // they are.
    for (const auto& [option, key] : metadata)
        if (const auto* value = args.find(option))
            json["metadata"][key] = parseNumber(*value, option);

    auto d = describe(json, descriptionPath);
    // The kind is set on the finished description, not in the JSON, so this has to follow
    // describe.
    if (const auto* kind = args.find("--kind"))
    {
        const double value = parseNumber(*kind, "--kind");
        // The range is tested before the cast so that a large number never reaches the conversion
        // to int. The last test refuses fractions: 2.5 becomes 2, which differs.
        if (value < 0 || value > 255 || value != static_cast<int>(value))
            throw UsageError("--kind takes a byte value, 0 to 255");
        d.kind = static_cast<uint8_t>(value);
    }
    requireBuildable(d, descriptionPath);

    Bytes record;
    nmdl::writeRecord(d, record);
    writeFile(output, record);
    std::cout << output << ": " << record.size() << " bytes, " << architectureName(d.architecture) << ", "
              << d.weights.size() << " weights\n";
    return 0;
}

// Takes ready records and JSON descriptions in any mix, in the order given, and writes them only
// after the finished container has been loaded back from memory.
int packContainer(const Arguments& args)
{
    args.allow({ "--version", "--output" });
    const auto output = args.required("--output");
    if (args.positional.empty())
        throw UsageError("a container needs at least one record");

    std::vector<nmdl::ModelDescription> records;
    for (const auto& input : args.positional)
    {
        std::string path = input;
        float value = 1.0f;
        // Splits at the last colon: "clean.bvmb:0.5" gives the path "clean.bvmb" and the value
        // 0.5, and without a colon the value stays 1. A path that holds a colon itself needs its
        // value written out.
        if (const auto colon = input.rfind(':'); colon != std::string::npos)
        {
            path = input.substr(0, colon);
            value = static_cast<float>(parseNumber(input.substr(colon + 1), "container value of " + path));
        }

        const auto bytes = readFile(path);
        nmdl::ModelDescription d;
        // The first four bytes decide, not the file name. A container given as input therefore
        // goes to the JSON branch and is refused there.
        if (bytes.size() >= 4 && std::memcmp(bytes.data(), "BVMB", 4) == 0)
        {
            nmdl::ByteReader reader(bytes.data(), bytes.size());
            if (! d.readBinary(reader))
                throw std::runtime_error(path + ": damaged record");
            // An input must hold exactly one record; anything left over is an error, not a second
            // record.
            if (reader.getRemaining() != 0)
                throw std::runtime_error(
                    path + ": " + std::to_string(reader.getRemaining()) + " bytes after the record");
        }
        else
            d = describe(parseJson(bytes, path), path);

        requireBuildable(d, path);
        // Set after both branches, so the value from the command line replaces whatever the
        // description held.
        d.containerValue = value;
        records.push_back(std::move(d));
    }

    const auto version = args.find("--version") != nullptr ? parseNumber(*args.find("--version"), "--version") : 1.0;
    if (version < 0 || version > 255 || version != static_cast<int>(version))
        throw UsageError("--version takes a byte value, 0 to 255");
    const auto container = nmdl::writeContainer(records, static_cast<uint8_t>(version));

    // Read it back the way the plug-in does before anything is written.
    std::vector<nmdl::ModelDescription> check;
    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
    // Both calls return an empty text on success, and the chain is only tried on data that could
    // be read.
    auto error = nmdl::readModelData(container.data(), container.size(), check);
    if (error.empty())
        error = nmdl::createModelChain(check, models);
    if (! error.empty())
        throw std::runtime_error("the container does not load: " + error);

    writeFile(output, container);
    std::cout << output << ": " << container.size() << " bytes, " << records.size() << " records, " << models.size()
              << " models with the silent one\n";
    return 0;
}

// Shows as much as can be read and then gives the verdict on the whole file, so a damaged file
// still yields details. Returns 0 if it loads and 2 if it is refused.
int dump(const Arguments& args)
{
    args.allow({});
    if (args.positional.size() != 1)
        throw UsageError("dump takes one file");
    const auto& path = args.positional.front();
    const auto bytes = readFile(path);

    const auto startsWith
        = [&bytes](const char* magic) { return bytes.size() >= 4 && std::memcmp(bytes.data(), magic, 4) == 0; };
    if (startsWith("BVFW") || startsWith("BVMB"))
    {
        nmdl::ByteReader reader(bytes.data(), bytes.size());
        // A bare record is treated as a list of one that starts at offset 0.
        int32_t count = 1;
        const bool container = startsWith("BVFW");
        if (container)
        {
            char magic[4];
            reader.read(magic, 4);
            const int version = reader.readUInt8();
            // The header is 4 bytes of magic, 1 of version and 4 of count, which puts the first
            // record at offset 9. If the count is cut off, it is taken as 0.
            count = reader.getRemaining() >= 4 ? reader.readInt32() : 0;
            std::cout << path << ": container, version " << version << ", " << count << " records, " << bytes.size()
                      << " bytes\n";
        }
        // The count comes from the file. One that is too large ends at the first record that
        // cannot be read, and a negative one prints no records.
        for (int32_t i = 0; i < count; ++i)
        {
            const auto start = reader.getPosition();
            nmdl::ModelDescription d;
            if (! d.readBinary(reader))
            {
                std::cout << "record " << i << " at offset " << start << ": not a record or damaged\n";
                break;
            }
            std::cout << "record " << i << " at offset " << start << ", " << reader.getPosition() - start << " bytes";
            // In a container a float follows each record and must be consumed before the next one
            // starts. It is not part of the size just printed, and a bare record has none.
            if (container)
                std::cout << ", containerValue " << (d.containerValue = reader.readFloat());
            std::cout << "\n";
            print(d);
        }
        std::cout << "end of data at offset " << reader.getPosition() << ", " << reader.getRemaining()
                  << " bytes after it\n";
    }
    else
    {
        std::cout << path << ": JSON description\n";
        nmdl::ModelDescription d;
        // Parsed without parseJson so that nothing is added and nothing thrown; a description that
        // cannot be read prints no details and is left to the verdict below.
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
        if (! json.is_discarded() && d.readJson(json))
            print(d);
    }

    std::vector<nmdl::ModelDescription> descriptions;
    std::vector<std::shared_ptr<nmdl::NeuralModel>> models;
    auto error = nmdl::readModelData(bytes.data(), bytes.size(), descriptions);
    if (error.empty())
        error = nmdl::createModelChain(descriptions, models);
    if (! error.empty())
    {
        std::cout << "the plug-in refuses it: " << error << "\n";
        return 2;
    }
    std::cout << "the plug-in loads it: " << models.size() << " models with the silent one\n";
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        if (argc < 2)
            throw UsageError("no command");
        const std::string command = argv[1];
        // Built inside the try block because a trailing option without a value throws here, before
        // the command name is looked at.
        const Arguments args(argc, argv, 2);
        if (command == "record")
            return packRecord(args);
        if (command == "container")
            return packContainer(args);
        if (command == "dump")
            return dump(args);
        if (command == "--help" || command == "help")
        {
            std::cout << usage;
            return 0;
        }
        throw UsageError("unknown command " + command);
    }
    catch (const UsageError& e)
    {
        std::cerr << "modelpack: " << e.what() << "\n" << usage;
        return 64;
    }
    catch (const std::exception& e)
    {
        std::cerr << "modelpack: " << e.what() << "\n";
        return 1;
    }
}
