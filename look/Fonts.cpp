/*
 * Loads the typefaces into a table of slots and offers static helpers that draw text with them.
 * Building a table makes it the current one, and the helpers look it up through an atomic pointer
 * on each call, so they need no table passed in. getSharedInstance hands out one common table,
 * which lives as long as some caller holds it. If a table or a typeface is absent, the helpers
 * fall back to the default font.
 */
#include "look/Fonts.h"

#include "resources/NamedBlocks.h"
#include "state/BinResManager.h"
#include "state/BinaryResources.h"

#include <atomic>
#include <thread>

namespace cmn
{
namespace
{
// Does not own the table; the constructor sets it and the destructor clears it.
std::atomic<Fonts*> currentTable { nullptr };

juce::Typeface::Ptr typefaceFromBlock(const obx::resources::TableEntry& block)
{
    return loadCompressedTypeface(block.data, block.storedSize, block.fullSize);
}

// The shared table's holder: a spin lock word and a weak reference.
struct SharedHolder
{
    std::atomic<bool> locked { false };
    // Weak, so the holder does not keep the table alive once its last user has let go.
    std::weak_ptr<Fonts> table;

    void lock()
    {
        for (int attempt = 0;; ++attempt)
        {
            // Set anew on each try, because a failed exchange overwrites it with the value it
            // found.
            bool expected = false;
            if (locked.compare_exchange_weak(expected, true, std::memory_order_acquire))
                return;
            // The first 20 tries spin without a pause, as the lock is usually held briefly; after
            // that the thread gives up its time slice, since building a table takes longer.
            if (attempt >= 20)
                std::this_thread::yield();
        }
    }

    // The release pairs with the acquire in lock, so the next holder sees the table stored by the
    // last one.
    void unlock() { locked.store(false, std::memory_order_release); }
};

SharedHolder& sharedHolder()
{
    // Built on first use; the language makes sure that this happens once even if several threads
    // call together.
    static SharedHolder holder;
    return holder;
}
}

Fonts::Fonts() : table(std::make_unique<std::array<juce::Typeface::Ptr, numSlots>>())
{
    juce::Typeface::setTypefaceCacheSize(8);
    auto& slots = *table;
    slots[regularSlot] = typefaceFromBlock(obx::resources::blocks::interRegular);
    // Shares the regular typeface until setDefaultFont replaces it; the regular slot keeps its
    // own.
    slots[defaultSlot] = slots[regularSlot];

    juce::MemoryBlock iconFont;
    // If the resource does not load or is empty, the slot stays null and fontOf gives the default
    // font.
    if (loadProductResource(16, iconFont) && ! iconFont.isEmpty())
        slots[iconSlot] = juce::Typeface::createSystemTypefaceFor(iconFont.getData(), iconFont.getSize());

    slots[boldSlot] = typefaceFromBlock(obx::resources::blocks::interBold);
    slots[semiBoldSlot] = typefaceFromBlock(obx::resources::blocks::interSemiBold);
    slots[tabularSlot] = typefaceFromBlock(obx::resources::blocks::interTabular);
    // Published last, so the helpers do not find a half-filled table.
    currentTable.store(this);
}

Fonts::~Fonts()
{
    // Helpers must never draw with a table that is gone.
    auto* self = this;
    // Clears the pointer only if it still names this table; one built later has taken its place
    // and has to stay.
    currentTable.compare_exchange_strong(self, nullptr);
}

std::shared_ptr<Fonts> Fonts::getSharedInstance()
{
    auto& holder = sharedHolder();
    holder.lock();
    auto shared = holder.table.lock();
    if (shared == nullptr)
    {
        // Built while the lock is held, so callers arriving together wait and get the same table.
        shared = std::make_shared<Fonts>();
        holder.table = shared;
    }
    holder.unlock();
    return shared;
}

// Null before the first table is built and after the current one is destroyed. The caller gets no
// ownership.
Fonts* Fonts::getCurrent()
{
    return currentTable.load();
}

juce::Typeface::Ptr Fonts::getTypeface(int slot) const
{
    // A slot number out of range gives null, just like an empty slot.
    return slot >= 0 && slot < numSlots ? (*table)[static_cast<size_t>(slot)] : nullptr;
}

juce::Font Fonts::fontOf(int slot) const
{
    const auto typeface = getTypeface(slot);
    return typeface != nullptr ? juce::Font(typeface) : juce::Font();
}

juce::Font Fonts::currentFont(int slot)
{
    const auto* fonts = getCurrent();
    return fonts != nullptr ? fonts->fontOf(slot) : juce::Font();
}

// Takes over only the typeface, not the height of the given font. Later drawing with the default
// slot or the default style uses it.
juce::Font Fonts::setDefaultFont(const juce::Font& font)
{
    (*table)[defaultSlot] = font.getTypefacePtr();
    return fontOf(defaultSlot);
}

juce::Font Fonts::getStyleFont(int textStyle)
{
    switch (textStyle)
    {
        case styleDefault: return currentFont(defaultSlot);
        case styleBold: return currentFont(boldSlot);
        case styleSemiBold: return currentFont(semiBoldSlot);
        case styleTabular: return currentFont(tabularSlot);
        // An unknown style gives the default font.
        default: return {};
    }
}

// Fixed height of 15; the unnamed int is ignored. Text that does not fit ends in an ellipsis.
void Fonts::drawText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour, int,
    juce::Justification justification)
{
    g.setFont(currentFont(defaultSlot).withHeight(15.0f));
    g.setColour(colour);
    g.drawText(text, area.toFloat(), justification, true);
}

void Fonts::drawTextSized(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
    float height, juce::Justification justification)
{
    g.setFont(currentFont(defaultSlot).withHeight(height));
    g.setColour(colour);
    g.drawText(text, area, justification, true);
}

void Fonts::drawSmallText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour,
    int, juce::Justification justification)
{
    drawTextSized(g, text, area, colour, 14.0f, justification);
}

void Fonts::drawFittedText(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
    int maximumLines, float minimumHorizontalScale, float height, juce::Justification justification)
{
    g.setFont(currentFont(defaultSlot).withHeight(height));
    g.setColour(colour);
    // Wraps onto at most maximumLines lines and narrows the glyphs down to the given scale before
    // it shortens the text.
    g.drawFittedText(text, area, justification, maximumLines, minimumHorizontalScale);
}

void Fonts::drawStyledText(juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
    juce::Colour colour, int textStyle, float fontHeight, juce::Justification justification)
{
    applyTextStyle(g, colour, textStyle, fontHeight);
    g.drawText(text, juce::Rectangle<int>(x, y, width, height).toFloat(), justification, true);
}

void Fonts::drawStyledText(juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
    juce::Colour colour, int textStyle, int fontHeight, juce::Justification justification)
{
    // The cast selects the float overload; without it this function would call itself without end.
    drawStyledText(g, text, x, y, width, height, colour, textStyle, static_cast<float>(fontHeight), justification);
}

// Leaves the font and colour set on g, so drawing that follows uses them as well.
void Fonts::applyTextStyle(juce::Graphics& g, juce::Colour colour, int textStyle, float height)
{
    g.setFont(getStyleFont(textStyle).withHeight(height));
    g.setColour(colour);
}

void Fonts::drawIcon(
    juce::Graphics& g, const juce::String& glyph, juce::Rectangle<int> area, juce::Colour colour, int height)
{
    // A negative height derives the size from the area: 24 pixels / 1.2 gives a glyph height of
    // 20.
    const float glyphHeight = height < 0 ? static_cast<float>(area.getHeight()) / 1.2f : static_cast<float>(height);
    g.setFont(currentFont(iconSlot).withHeight(glyphHeight));
    g.setColour(colour);
    g.drawText(glyph, area.toFloat(), juce::Justification::centred, false);
}
}
