#include <string>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../graphics/ImageFixtures.h"
#include "platform/core/Log.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/gui/ImageView.h"

using namespace montrelle;

namespace {

// Counts the times a file is opened, as the kernel sees them: a decode opens
// the file, a look at its status does not.
class OpenCounter {
public:
    explicit OpenCounter(const std::string& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(m_fd, path.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(m_fd); }

    int opensSoFar()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                m_opens += (event->mask & IN_OPEN) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_opens;
    }

private:
    int m_fd;
    int m_opens = 0;
};

PixelARGB paint(ImageView& view, BitmapContext& context)
{
    view.drawRect(context, view.bounds());
    // Off the diagonals of the cross, inside the picture.
    return context.pixelAt(100, 25);
}

}

TEST(UnreadablePhoto, IsDecodedAndLoggedOnceAcrossPaintsAndShownAsUnreadableUntilTheFileChanges)
{
    QTemporaryDir dir;
    auto good = fixtures::jpegBytes(fixtures::uprightPicture(200, 100));
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    std::string path = fixtures::writeFile(dir, "truncated.jpg", truncated);
    auto image = Image::fromFile(path); // the header is whole
    ASSERT_FALSE(image.isError());

    ImageView view(Rect { 0, 0, 200, 100 });
    view.setImage(*image);
    std::vector<std::string> warnings;
    setLogSink([&](LogLevel level, std::string_view text) {
        if (level >= LogLevel::Warning)
            warnings.emplace_back(text);
    });
    OpenCounter opens(path);
    BitmapContext context(200, 100);
    PixelARGB shown {};
    for (int i = 0; i < 100; ++i)
        shown = paint(view, context);
    EXPECT_EQ(opens.opensSoFar(), 1);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(image->isUnreadable());
    // The grey card of an unreadable picture, not an empty (transparent) slot.
    EXPECT_EQ(shown.alpha, 255);
    EXPECT_NEAR(shown.red, 217, 2);
    EXPECT_EQ(shown.red, shown.blue);

    // Another image of the same file knows it too.
    auto again = Image::fromFile(path);
    ASSERT_FALSE(again.isError());
    EXPECT_TRUE(again->bitmapForDrawing(200, 100).isNull());
    EXPECT_EQ(warnings.size(), 1u);

    // Mended: the next paint decodes it and shows the picture.
    fixtures::writeFile(dir, "truncated.jpg", good);
    BitmapContext mended(200, 100);
    paint(view, mended);
    PixelARGB top = mended.pixelAt(100, 90);
    setLogSink({});
    EXPECT_FALSE(image->isUnreadable());
    EXPECT_GT(opens.opensSoFar(), 1);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_GT(top.red, 180); // the red bar across the top quarter
    EXPECT_LT(top.green, 90);
}
