#include "AppFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "app/PageCanvasFactory.h"
#include "editor/BrowseViewController.h"
#include "canvas/ProjectFile.h"
#include "platform/archive/PropertyList.h"
#include "support/BigCollagePage.h"
#include "support/ChildProcess.h"
#include "support/Files.h"

// A page opened and saved again without an edit comes out byte for byte as
// the saved files kept in tests/app/data/resaved: those bytes are what
// readers of the format (and users' older copies) have seen from us, so a
// change in how the page is held in memory must not show in them. Each
// kept file is also opened and saved once more, which must give it back
// unchanged.
namespace montrelle {
namespace {

namespace fs = std::filesystem;

fs::path dataFolder()
{
    return fs::path(MONTRELLE_SOURCE_DIR) / "tests" / "app" / "data";
}

// Kept beside the test program when it differs, for a person to compare.
void keep(const std::vector<uint8_t>& bytes, const std::string& name)
{
    fs::path folder = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "test-output";
    fs::create_directories(folder);
    test::writeBytes(folder / name, bytes);
}

class ResavedProjectTest : public AppTest {
protected:
    // A new page names the shipped background picture by its full path:
    // one fixed folder keeps the kept bytes the same in every checkout.
    void SetUp() override
    {
        AppTest::SetUp();
        if (const char* resources = std::getenv("MONTRELLE_RESOURCE_DIR"))
            m_resources = resources;
        ::setenv("MONTRELLE_RESOURCE_DIR", "/usr/share/montrelle/resources", 1);
    }
    void TearDown() override
    {
        if (m_resources)
            ::setenv("MONTRELLE_RESOURCE_DIR", m_resources->c_str(), 1);
        else
            ::unsetenv("MONTRELLE_RESOURCE_DIR");
        AppTest::TearDown();
    }

    // Each page in a fresh application: a window opened beside another
    // steps aside, and the saved window frame with it.
    void freshApplication()
    {
        controller = std::make_unique<DocumentController>(makePageCanvas);
        controller->onTerminate = [this] { ++terminations; };
    }

    // The file opened as a user opens it, then saved: its bytes.
    std::vector<uint8_t> openedAndSaved(const fs::path& file, const std::string& name)
    {
        fs::path copy = folder / (name + "-opened.montrelle");
        std::error_code failed;
        if (!fs::copy_file(file, copy, fs::copy_options::overwrite_existing, failed))
            return {};
        freshApplication();
        MyDocument* document = controller->openDocumentWithContentsOfFile(copy.string());
        if (!document)
            return {};
        // What the opening read in the background has landed (or failed).
        (void)picturesArrived(*document->windowController()->getbvc()->getacv());
        fs::path saved = folder / (name + "-saved.montrelle");
        if (!document->saveToPath(saved.string()))
            return {};
        return test::readBytes(saved);
    }

    // A page the application makes: a new collage of the given layout and
    // cells, saved.
    fs::path newPage(int layout, BrowseViewController::PageModel model, const std::string& name)
    {
        freshApplication();
        MyDocument& document = newCollage(*controller);
        defaults().setInteger(layout, "layout");
        document.windowController()->getbvc()->applyModelItem(model);
        fs::path path = folder / (name + ".montrelle");
        return document.saveToPath(path.string()) ? path : fs::path();
    }

    // A project written by one of the scripts other tests open.
    fs::path scripted(const std::string& script, const std::string& arguments, const std::string& name)
    {
        fs::path path = folder / (name + ".montrelle");
        std::string command = "python3 '" + (dataFolder() / script).string() + "' '" + path.string() + "' " + arguments;
        return test::runShell(command).status == 0 ? path : fs::path();
    }

    // A project written record by record, as the tests that open odd or
    // large files write one; without its page record when asked.
    fs::path recorded(const std::vector<NodeViewProperty>& items, const CreatingCardProperty& page, const std::string& name,
        bool withPage = true)
    {
        auto bytes = ProjectFile::writeRecords(items, page);
        if (bytes.isError())
            return {};
        std::vector<uint8_t> kept = *bytes;
        if (!withPage) {
            auto plist = PropertyList::read(kept);
            if (plist.isError())
                return {};
            plist->dictionary().remove("ccpNodes");
            auto stripped = plist->write(PropertyList::Format::XML);
            if (stripped.isError())
                return {};
            kept = *stripped;
        }
        fs::path path = folder / (name + ".montrelle");
        test::writeBytes(path, kept);
        return path;
    }

private:
    std::optional<std::string> m_resources;
};

TEST_F(ResavedProjectTest, APageOpenedAndSavedGivesTheKeptBytes)
{
    struct Case {
        const char* name;
        std::function<fs::path()> make;
    };
    const Case cases[] = {
        { "older-layout", [&] { return scripted("../../canvas/data/original_project.py", "", "older-layout"); } },
        // The picture is not there: the item keeps its path and frames.
        { "other-writer", [&] { return scripted("free_style_project.py", "'/photos/large.png'", "other-writer"); } },
        { "text-items", [&] { return scripted("text_items_project.py", "", "text-items"); } },
        { "new-classic", [&] { return newPage(3, { 1600, 1200, 2, 3, 6 }, "new-classic"); } },
        { "new-focus", [&] { return newPage(5, { 1600, 1200, 2, 3, 7 }, "new-focus"); } },
        { "new-free-style", [&] { return newPage(4, { 2000, 2600, 3, 3, 20 }, "new-free-style"); } },
        { "new-grid", [&] { return newPage(1, { 1600, 1200, 3, 3, 9 }, "new-grid"); } },
        { "new-circular", [&] { return newPage(0, { 2000, 2000, 3, 3, 12 }, "new-circular"); } },
        { "new-heart", [&] { return newPage(2, { 2000, 2000, 3, 3, 14 }, "new-heart"); } },
        // A page size that is no whole number of pixels, one plain item.
        { "fractional-page", [&] {
             CreatingCardProperty page;
             page.setPagesize({ 1600.7, 1200.2 });
             page.setNtype(3);
             page.setNrow(2);
             page.setNcol(3);
             page.setNtotal(1);
             NodeViewProperty item;
             item.setNvpRect({ { 5, 5 }, { 100, 100 } });
             return recorded({ item }, page, "fractional-page");
         } },
        // No page record: the default new page opens and is saved.
        { "no-page-record", [&] { return recorded({ NodeViewProperty {} }, CreatingCardProperty {}, "no-page-record", false); } },
        // Turned items, photos whose files are gone, an empty slot, texts
        // with and without colours, a text too large for its page, and
        // counts past what a page holds.
        { "mixed-items", [&] {
             std::vector<NodeViewProperty> items;
             for (int i = 0; i < 12; ++i) {
                 NodeViewProperty item;
                 item.setNvpRect({ { 40.0 * i + 0.25, 30.0 * (i % 4) }, { 120.5, 90 } });
                 item.setNvpRotation(double(i * 7 % 31) - 15.3);
                 item.setNvpimgRect({ { -3, -2 }, { 130, 97.75 } });
                 item.setNvpimgRotation(i % 3 == 0 ? 0 : 2.5);
                 if (i % 4 == 3) {
                     item.setIsText(true);
                     item.setTextstring("text " + std::to_string(i));
                     item.setFontname(std::string("DejaVu Sans"));
                     item.setNfontSize(i == 11 ? 100000 : 18 + i);
                     item.setTextAlignModel(i % 3);
                     item.setIsShadow(i % 2 == 1);
                     item.setTsblur(i == 7 ? 3.0 : 0.5);
                     item.setOffsetpt({ 2, i == 11 ? -1e9 : -2 });
                     if (i != 7) {
                         item.setTextcolor(Color::rgb(0.2, 0.4, 0.6, 1));
                         item.setTextshadowcolor(Color::rgb(0, 0, 0, 0.5));
                     }
                 } else if (i % 4 == 2) {
                     item.setImgfile(std::string());
                 } else {
                     item.setImgfile("/photos/gone-" + std::to_string(i) + ".jpg");
                 }
                 items.push_back(item);
             }
             CreatingCardProperty page = test::bigFreeStylePage(12, { 1800, 1200 });
             page.setNrow(500);
             page.setNplace(12);
             page.setNbordwidth(4);
             page.setBackgroundColor(Color::rgb(0.9, 0.8, 0.6, 1));
             return recorded(items, page, "mixed-items");
         } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path source = c.make();
        ASSERT_FALSE(source.empty()) << "the page was not written";
        std::vector<uint8_t> before = test::readBytes(dataFolder() / "resaved" / (std::string(c.name) + ".montrelle"));

        // A page the application made is saved as it stands.
        bool made = std::string(c.name).starts_with("new-");
        std::vector<uint8_t> saved = made ? test::readBytes(source) : openedAndSaved(source, c.name);
        if (before.empty()) {
            // A new case: its bytes are kept for a person to check in.
            keep(saved, std::string(c.name) + ".montrelle");
            ADD_FAILURE() << "no kept file (test-output/" << c.name << ".montrelle)";
            continue;
        }
        if (saved != before)
            keep(saved, std::string(c.name) + ".montrelle");
        EXPECT_TRUE(saved == before) << "saved differently from the kept file (test-output/" << c.name << ".montrelle)";

        std::vector<uint8_t> again = openedAndSaved(dataFolder() / "resaved" / (std::string(c.name) + ".montrelle"), std::string(c.name) + "-again");
        if (again != before)
            keep(again, std::string(c.name) + "-again.montrelle");
        EXPECT_TRUE(again == before) << "the kept file saved again differs (test-output/" << c.name << "-again.montrelle)";
    }
}

}
}
