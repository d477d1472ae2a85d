#include "AppFixture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>

#include "app/PageCanvasFactory.h"
#include "editor/BrowseViewController.h"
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path source = c.make();
        ASSERT_FALSE(source.empty()) << "the page was not written";
        std::vector<uint8_t> before = test::readBytes(dataFolder() / "resaved" / (std::string(c.name) + ".montrelle"));
        ASSERT_FALSE(before.empty()) << "no kept file";

        // A page the application made is saved as it stands.
        bool made = std::string(c.name).starts_with("new-");
        std::vector<uint8_t> saved = made ? test::readBytes(source) : openedAndSaved(source, c.name);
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
