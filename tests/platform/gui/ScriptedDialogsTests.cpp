#include <gtest/gtest.h>

#include "platform/gui/Dialogs.h"

namespace montrelle {
namespace {

TEST(ScriptedDialogs, AnswersInScriptOrderAndRemembersWhatWasAsked)
{
    // Comment and blank lines give no answer, and a trailing CRLF is accepted, so the script
    // yields four answers; the saved path keeps its space.
    auto dialogs = ScriptedDialogs::fromScript("# a run\nalert 2\n\nsave /tmp/a b.montrelle\ncancel-open\nalert 1\r\n");
    ASSERT_FALSE(dialogs.isError()) << dialogs.error().message;
    EXPECT_EQ(dialogs->runAlert({ "Quit", "Sure?", { "Yes", "No", "Later" } }), 2);
    EXPECT_EQ(dialogs->runSavePanel({}), "/tmp/a b.montrelle");
    EXPECT_TRUE(dialogs->runOpenPanel({}).empty());
    EXPECT_EQ(dialogs->runAlert({}), 1);
    EXPECT_EQ(dialogs->pendingAnswers(), 0u);
    // Unscripted: the default button, a cancelled panel.
    EXPECT_EQ(dialogs->runAlert({}), 0);
    EXPECT_EQ(dialogs->runSavePanel({}), std::nullopt);
    // The recorded alerts include the unscripted one. The panels are save, open and the unscripted
    // save.
    ASSERT_EQ(dialogs->alertsShown().size(), 3u);
    EXPECT_EQ(dialogs->alertsShown()[0].messageText, "Quit");
    EXPECT_EQ(dialogs->panelsShown().size(), 3u);
}

TEST(ScriptedDialogs, AScriptAnswersAnOpenPanelRunAsASheet)
{
    auto dialogs = ScriptedDialogs::fromScript("open-sheet /tmp/photos\talso\nalert 1\n");
    ASSERT_FALSE(dialogs.isError()) << dialogs.error().message;
    std::vector<std::string> chosen;
    int code = -1;
    // The callback has already run by the next check, so a scripted sheet answers before
    // beginOpenPanel returns.
    dialogs->beginOpenPanel(nullptr, {}, [&](int returnCode, const std::vector<std::string>& paths) {
        code = returnCode;
        chosen = paths;
    });
    EXPECT_EQ(code, Dialogs::OK);
    // The tab splits the sheet's answer into two paths.
    EXPECT_EQ(chosen, (std::vector<std::string> { "/tmp/photos", "also" }));
    EXPECT_EQ(dialogs->runAlert({}), 1) << "the sheet's answer is no alert's";
}

TEST(ScriptedDialogs, AnAnswerForAnotherDialogIsNotTaken)
{
    ScriptedDialogs dialogs;
    dialogs.answerSave("/tmp/x.montrelle");
    // The queued save answer stays at the head, so the alert falls back to 0 and one answer
    // remains pending.
    EXPECT_EQ(dialogs.runAlert({}), 0);
    EXPECT_EQ(dialogs.pendingAnswers(), 1u);
    EXPECT_EQ(dialogs.runSavePanel({}), "/tmp/x.montrelle");
}

TEST(ScriptedDialogs, RejectsLinesItDoesNotUnderstand)
{
    // Each script fails on its first line: a missing or non-numeric argument, an unknown word, or
    // an extra argument.
    for (const char* script : { "alert\n", "alert two\n", "save\n", "press 3\n", "cancel-save now\n" }) {
        SCOPED_TRACE(script);
        auto dialogs = ScriptedDialogs::fromScript(script);
        ASSERT_TRUE(dialogs.isError());
        EXPECT_NE(dialogs.error().message.find("line 1"), std::string::npos);
    }
    EXPECT_TRUE(ScriptedDialogs::fromFile("/nonexistent/script").isError());
}

}
}

namespace montrelle {
namespace {

TEST(ScriptedDialogs, ColourAndFontPanelsAnswerFromTheScript)
{
    // Four numbers give an RGB colour with alpha, and two give a grey with alpha.
    auto dialogs = ScriptedDialogs::fromScript("color 1 0 0.5 1\ncolor 0.25 0.5\ncancel-color\nfont 36.5 DejaVu Serif-Bold\ncancel-font\n");
    ASSERT_FALSE(dialogs.isError()) << dialogs.error().message;
    EXPECT_EQ(dialogs->runColorPanel("Text Colour", Color::black()), Color::rgb(1, 0, 0.5, 1));
    EXPECT_EQ(dialogs->runColorPanel("Text Colour", Color::white()), Color::gray(0.25, 0.5));
    EXPECT_EQ(dialogs->runColorPanel("Shadow Colour", Color::black()), std::nullopt);
    EXPECT_EQ(dialogs->runFontPanel(Font("Helvetica-Bold", 24)), Font("DejaVu Serif-Bold", 36.5));
    EXPECT_EQ(dialogs->runFontPanel(Font("Helvetica-Bold", 24)), std::nullopt);
    // Unscripted: cancelled.
    EXPECT_EQ(dialogs->runColorPanel("Text Colour", Color::black()), std::nullopt);
    // Every colour panel records the colour it opened with, including cancelled and unscripted
    // ones.
    EXPECT_EQ(dialogs->colorPanelsShown(), (std::vector { Color::black(), Color::white(), Color::black(), Color::black() }));
    ASSERT_EQ(dialogs->fontPanelsShown().size(), 2u);
    EXPECT_EQ(dialogs->fontPanelsShown()[0], Font("Helvetica-Bold", 24));

    // These fail: three components, a component above 1, a name, a font with no name, a
    // non-numeric or zero size, and an extra argument.
    for (const char* script : { "color 1 0 0\n", "color 2 0 0 1\n", "color red\n", "font 12\n", "font big Serif\n", "font 0 Serif\n",
             "cancel-font now\n" }) {
        SCOPED_TRACE(script);
        EXPECT_TRUE(ScriptedDialogs::fromScript(script).isError());
    }
}

}
}
