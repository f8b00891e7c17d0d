/*
 * Turns embedded resource bytes into shared images, SVG drawables, icon buttons and typefaces.
 * Constructing an image handle looks its id up in a process-wide cache, decodes the stored bytes
 * on a miss, works out the frame size and then counts one use of the id. Returning the last use
 * drops the cache entry, while handles still holding the image keep it alive. The batch path
 * decodes missing images on threads first and builds the handles on the calling thread afterwards,
 * so the maps need no lock. SVG resources take another path: they are inflated if needed, parsed
 * to XML and turned into drawables.
 */
#include "state/BinResManager.h"

#include "state/BinaryResources.h"

#include <algorithm>
#include <climits>
#include <map>
#include <thread>

namespace cmn
{
namespace
{
// The two maps can disagree: an id whose image failed to decode has a use count but no entry. The
// handles stored in entries take no use of their own.
struct ImageCache
{
    std::map<juce::int64, BinResManager::CachedImage> entries;
    std::map<juce::int64, int> useCounts;
};

// The function-local static is built on first use, so callers do not depend on the initialisation
// order of globals.
ImageCache& cache()
{
    static ImageCache instance;
    return instance;
}

const juce::Image& emptyImage()
{
    static const juce::Image empty;
    return empty;
}

juce::uint32 readBigEndian32(const unsigned char* p)
{
    return (juce::uint32(p[0]) << 24) | (juce::uint32(p[1]) << 16) | (juce::uint32(p[2]) << 8) | juce::uint32(p[3]);
}

// The decimal number at the end of text, negative when a '-' stands just before its digits;
// 0 without digits. Saturates rather than overflows.
int trailingInteger(const char* text, size_t length)
{
    // Walks back over the digits: for "frame_w=128" start ends on the '1', just after the '='.
    size_t start = length;
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
        --start;
    // The wide type holds INT_MAX * 10 + 9, so the clamp acts before anything can overflow.
    long long value = 0;
    for (size_t i = start; i < length; ++i)
        value = std::min<long long>(value * 10 + (text[i] - '0'), INT_MAX);
    // Both bounds on start matter: the first keeps text[start - 1] inside the text, the second
    // makes "x-" give 0. "n=-12" gives -12.
    return start > 0 && start < length && text[start - 1] == '-' ? static_cast<int>(-value) : static_cast<int>(value);
}

std::unique_ptr<juce::XmlElement> parseSvgDocument(const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;
    const auto text = juce::String::createStringFromData(data, size);
    juce::XmlDocument outer(text);
    // Reads just the outer element first, so data with another root is turned down before its
    // whole tree is built. The full parse below starts again with its own document object.
    const auto root = outer.getDocumentElement(true);
    if (root == nullptr || ! root->hasTagName("svg"))
        return nullptr;
    juce::XmlDocument whole(text);
    return whole.getDocumentElement();
}
}

BinResManager::CachedImage::CachedImage(int resourceId)
    : CachedImage(resourceId, frameworkResourceData(resourceId), frameworkResourceStoredSize(resourceId))
{}

BinResManager::CachedImage::CachedImage(int resourceId, const char* data, int size)
    : CachedImage(resourceId, data, size, juce::Image())
{}

// The other constructors end up here. A cached id wins over both data and decoded. When decoding
// fails, the handle keeps an invalid image and frame sizes of -1, nothing is cached, and the next
// handle for that id tries again.
BinResManager::CachedImage::CachedImage(int resourceId, const char* data, int size, juce::Image decoded)
    : id(resourceId)
{
    auto& entries = cache().entries;
    if (const auto hit = entries.find(id); hit != entries.end())
    {
        image = hit->second.image;
        frameWidth = hit->second.frameWidth;
        frameHeight = hit->second.frameHeight;
    }
    else if (data != nullptr && size > 0)
    {
        // An image decoded beforehand is used as it is; an invalid one, as from a failed decode in
        // acquire, is tried once more here.
        if (! decoded.isValid())
            decoded = juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
        image = std::make_shared<juce::Image>(std::move(decoded));
        if (image->isValid())
        {
            readFrameSize(data, size, frameWidth, frameHeight);
            // A size of 0 would divide by zero when frames are counted: treat it as absent.
            if (frameWidth <= 0)
                frameWidth = image->getWidth();
            if (frameHeight <= 0)
                frameHeight = image->getHeight();
            // Stored after the frame size is final, because later handles copy these fields
            // without reading the PNG again. The stored copy shares the image.
            entries.emplace(id, *this);
        }
    }
    // Counted even when no image was decoded, so that each handle's owner can return one use
    // without checking.
    addUse();
}

const juce::Image& BinResManager::CachedImage::getImage() const
{
    return image != nullptr ? *image : emptyImage();
}

void BinResManager::CachedImage::addUse()
{
    ++cache().useCounts[id];
}

// With a count of 2 this leaves 1 and keeps the entry; with 1 it erases count and entry together.
// An id without a count is ignored. The handle's own image stays usable.
void BinResManager::CachedImage::release()
{
    auto& c = cache();
    const auto count = c.useCounts.find(id);
    if (count == c.useCounts.end())
        return;
    if (count->second < 2)
    {
        c.useCounts.erase(count);
        c.entries.erase(id);
    }
    else
    {
        --count->second;
    }
}

// Afterwards getImage gives the empty image, while the id and frame sizes remain. A second call
// would return a use belonging to another handle.
void BinResManager::CachedImage::dispose()
{
    release();
    image.reset();
}

// Works in three steps: list the ids to decode, decode them in parallel, then build one handle per
// requested id in the order given.
std::vector<BinResManager::CachedImage> BinResManager::acquire(const std::vector<int>& ids)
{
    struct Decode
    {
        int id;
        const char* data;
        int size;
        juce::Image image;
    };
    std::vector<Decode> decodes;
    for (const auto id : ids)
    {
        // Repeated ids are decoded once: { 5, 5 } queues one decode but still yields two handles
        // and two uses.
        const auto queued = std::any_of(decodes.begin(), decodes.end(), [id](const Decode& d) { return d.id == id; });
        const auto* data = frameworkResourceData(id);
        const auto size = frameworkResourceStoredSize(id);
        if (! queued && ! isCached(id) && data != nullptr && size > 0)
            decodes.push_back({ id, data, size, {} });
    }

    // Decoding reads only the embedded bytes; the cache itself is touched here alone.
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread takes the first image: three decodes need two extra
    // threads. Each thread writes to its own element, and the vector must not grow while they hold
    // references into it.
    for (size_t i = 1; i < decodes.size(); ++i)
        workers.emplace_back(
            [&d = decodes[i]] { d.image = juce::ImageFileFormat::loadFrom(d.data, static_cast<size_t>(d.size)); });
    if (! decodes.empty())
        decodes[0].image = juce::ImageFileFormat::loadFrom(decodes[0].data, static_cast<size_t>(decodes[0].size));
    // The images may be read only once their threads have finished.
    for (auto& worker : workers)
        worker.join();

    std::vector<CachedImage> handles;
    handles.reserve(ids.size());
    for (const auto id : ids)
    {
        // The first handle for an id moves the decoded image into the cache; a repeat of the id
        // then finds it cached and takes the other branch.
        const auto decoded = std::find_if(decodes.begin(), decodes.end(), [id](const Decode& d) { return d.id == id; });
        if (decoded != decodes.end() && ! isCached(id))
            handles.push_back(CachedImage(id, decoded->data, decoded->size, std::move(decoded->image)));
        else
            handles.push_back(CachedImage(id));
    }
    return handles;
}

int BinResManager::getUseCount(juce::int64 id)
{
    const auto& counts = cache().useCounts;
    const auto it = counts.find(id);
    return it != counts.end() ? it->second : 0;
}

bool BinResManager::isCached(juce::int64 id)
{
    return cache().entries.count(id) != 0;
}

// Both outputs are reset first, so data that is not PNG, such as a JPEG, leaves -1 and the caller
// falls back to the image size.
void BinResManager::readFrameSize(const char* pngData, int size, int& frameWidth, int& frameHeight)
{
    frameWidth = -1;
    frameHeight = -1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pngData);
    if (bytes == nullptr || size < 8 || bytes[0] != 0x89 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
        return;

    const auto total = static_cast<size_t>(size);
    // The walk starts after the 8-byte signature. The condition guarantees that a chunk's 4-byte
    // length and 4-byte type can be read.
    for (size_t pos = 8; pos + 8 <= total;)
    {
        const size_t length = readBigEndian32(bytes + pos);
        const auto* type = bytes + pos + 4;
        // Compared by subtraction, which cannot wrap here because pos + 8 <= total.
        if (length > total - pos - 8)
            return; // the chunk runs past the data
        if (std::memcmp(type, "IDAT", 4) == 0)
            return;
        if (std::memcmp(type, "tEXt", 4) == 0)
        {
            const auto* text = reinterpret_cast<const char*>(bytes + pos + 8);
            // Only the bytes before the first NUL are searched, and the number must end there:
            // "frame_w=64" followed by a NUL gives 64.
            const auto* nul = static_cast<const char*>(std::memchr(text, 0, length));
            const size_t textLength = nul != nullptr ? static_cast<size_t>(nul - text) : length;
            const std::string_view view(text, textLength);
            if (view.find("frame_w") != std::string_view::npos)
                frameWidth = trailingInteger(text, textLength);
            else if (view.find("frame_h") != std::string_view::npos)
                frameHeight = trailingInteger(text, textLength);
            // A value that is zero or negative does not end the search, so a later chunk can still
            // replace it.
            if (frameWidth > 0 && frameHeight > 0)
                return;
        }
        // Skips length, type, data and the 4-byte checksum: a 13-byte chunk at 8 leads to 33.
        pos += length + 12;
    }
}

std::unique_ptr<juce::Drawable> BinResManager::parseSvg(const void* data, int size)
{
    const auto svg = parseSvgDocument(data, size);
    return svg != nullptr ? juce::Drawable::createFromSVG(*svg) : nullptr;
}

std::unique_ptr<juce::Drawable> BinResManager::loadDrawable(int id)
{
    juce::MemoryBlock bytes;
    // Compressed entries are inflated here, whereas the image cache decodes the stored bytes
    // directly.
    if (! loadFrameworkResource(id, bytes))
        return nullptr;
    return parseSvg(bytes.getData(), static_cast<int>(bytes.getSize()));
}

std::unique_ptr<juce::DrawableButton> BinResManager::createIconButton(
    int svgId, juce::Colour normal, juce::Colour over, juce::Colour down, juce::Colour disabled, juce::Colour normalOn)
{
    auto button = std::make_unique<juce::DrawableButton>(juce::String(), juce::DrawableButton::ImageOnButtonBackground);
    const auto drawable = loadDrawable(svgId);
    if (drawable == nullptr)
        return button;

    const juce::Colour black(0xff000000);
    // The copies must be made before any recolouring: replaceColour changes a drawable in place,
    // and the black to look for would be gone.
    auto overImage = drawable->createCopy();
    auto downImage = drawable->createCopy();
    auto disabledImage = drawable->createCopy();
    auto normalOnImage = drawable->createCopy();
    drawable->replaceColour(black, normal);
    overImage->replaceColour(black, over);
    downImage->replaceColour(black, down);
    disabledImage->replaceColour(black, disabled);
    normalOnImage->replaceColour(black, normalOn);
    // The button keeps copies of its own.
    button->setImages(drawable.get(), overImage.get(), downImage.get(), disabledImage.get(), normalOnImage.get());
    return button;
}

std::unique_ptr<juce::XmlElement> BinResManager::loadSvgXml()
{
    juce::MemoryBlock bytes;
    if (! loadFrameworkResource(64008, bytes))
        return nullptr;
    return parseSvgDocument(bytes.getData(), static_cast<int>(bytes.getSize()));
}

std::unique_ptr<juce::Drawable> BinResManager::createDrawableWithOpacity(const juce::XmlElement& svg, float opacity)
{
    // Works on a copy, so one parsed document can serve several opacities.
    juce::XmlElement copy(svg);
    // At 1 the document's own fill-opacity values are kept rather than overwritten.
    if (opacity != 1.0f)
        for (auto* child : copy.getChildIterator())
            child->setAttribute("fill-opacity", juce::String(opacity));
    return juce::Drawable::createFromSVG(copy);
}

std::unique_ptr<juce::Drawable> BinResManager::loadSvgWithOpacity(float opacity)
{
    const auto svg = loadSvgXml();
    return svg != nullptr ? createDrawableWithOpacity(*svg, opacity) : nullptr;
}
}

juce::Image loadImageResource(int id)
{
    if (id < 0)
        return {};
    // Each call loads and decodes again and takes no use in the image cache.
    juce::MemoryBlock bytes;
    if (! loadFrameworkResource(id, bytes))
        return {};
    return juce::ImageFileFormat::loadFrom(bytes.getData(), bytes.getSize());
}

juce::Typeface::Ptr loadCompressedTypeface(const void* data, int storedSize, int fullSize)
{
    if (data == nullptr || storedSize <= 0 || fullSize <= 0)
        return nullptr;
    // Equal sizes mean the bytes are already the font, so no intermediate block is needed.
    if (storedSize == fullSize)
        return juce::Typeface::createSystemTypefaceFor(data, static_cast<size_t>(fullSize));

    juce::MemoryBlock font;
    if (! obx::resources::loadStoredBytes(static_cast<const char*>(data), storedSize, fullSize, font))
        return nullptr;
    return juce::Typeface::createSystemTypefaceFor(font.getData(), font.getSize());
}
