#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace cmn
{
// Turns embedded resources into things the editor draws: a process-wide cache of decoded
// film-strip images keyed by resource id, the frame size a strip carries in its PNG text
// chunks, SVG drawables (also with a fill opacity) and recoloured icon buttons. Never
// instantiated; message thread only.
class BinResManager
{
public:
    BinResManager() = delete;

    // A handle on one cache entry. Copyable, with no destructor logic: each constructed handle
    // takes one use of its id, and its owner returns that use exactly once (release or dispose)
    // before dropping it. The entry lives while its id has uses; handles keep their image alive.
    class CachedImage
    {
    public:
        // The image decoded from the id's stored bytes (raw PNG or JPEG entries; a compressed or
        // unknown entry gives no image).
        explicit CachedImage(int id);
        // The image decoded from data, cached under id; a cached id ignores data.
        CachedImage(int id, const char* data, int size);

        // The shared image, or a process-wide empty image when there is none.
        const juce::Image& getImage() const;
        bool hasImage() const { return image != nullptr && image->isValid(); }

        juce::int64 getId() const { return id; }
        // The size of one frame; -1 when nothing decoded. Without frame text, the whole image.
        int getFrameWidth() const { return frameWidth; }
        int getFrameHeight() const { return frameHeight; }

        void addUse();
        // Returns one use; the last one erases the id's cache entry.
        void release();
        // release, then drops this handle's share of the image.
        void dispose();

    private:
        friend class BinResManager;
        // An entry for an image decoded elsewhere (a cached id keeps its entry).
        CachedImage(int id, const char* data, int size, juce::Image decoded);

        juce::int64 id = 0;
        std::shared_ptr<juce::Image> image;
        int frameWidth = -1;
        int frameHeight = -1;
    };

    // One handle per id, as CachedImage(id) gives them, with the ids not cached yet decoded side
    // by side on threads of their own (a film strip takes tens of milliseconds to decode): an
    // editor about to build a view takes them first, so its controls find them cached.
    static std::vector<CachedImage> acquire(const std::vector<int>& ids);

    // Uses of an id, and whether its image is cached (for diagnostics and tests).
    static int getUseCount(juce::int64 id);
    static bool isCached(juce::int64 id);

    // Reads "frame_w=N" and "frame_h=N" from the tEXt chunks ahead of the first IDAT; -1 for
    // each value not found. Never reads past size: a chunk running past the data ends the walk.
    static void readFrameSize(const char* pngData, int size, int& frameWidth, int& frameHeight);

    // An SVG document (UTF-8, or UTF-16 with its byte-order mark) as a drawable; null when the
    // bytes are no SVG.
    static std::unique_ptr<juce::Drawable> parseSvg(const void* data, int size);
    static std::unique_ptr<juce::Drawable> loadDrawable(int id);

    // A button showing SVG icon svgId with its black replaced by one colour per state; without
    // images when the icon does not load.
    static std::unique_ptr<juce::DrawableButton> createIconButton(int svgId, juce::Colour normal, juce::Colour over,
        juce::Colour down, juce::Colour disabled, juce::Colour normalOn);

    // The new-version dialog's icon (framework resource 64008) as a document, null when missing.
    static std::unique_ptr<juce::XmlElement> loadSvgXml();
    // A drawable of a copy of svg whose top-level elements get the fill opacity (unless it is 1).
    static std::unique_ptr<juce::Drawable> createDrawableWithOpacity(const juce::XmlElement& svg, float opacity);
    static std::unique_ptr<juce::Drawable> loadSvgWithOpacity(float opacity);
};
}

// The image of a resource id decoded afresh (not cached); empty for a negative id or when loading
// or decoding fails.
juce::Image loadImageResource(int id);

// A typeface from font data: the font file itself when both sizes are equal, else a zlib stream
// that must inflate to exactly fullSize bytes. Null otherwise.
juce::Typeface::Ptr loadCompressedTypeface(const void* data, int storedSize, int fullSize);
