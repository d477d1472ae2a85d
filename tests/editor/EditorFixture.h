#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "canvas/AssetCollectionView.h"
#include "canvas/ProjectFile.h"
#include "editing/SuperAssetCollectionView.h"
#include "support/CanvasFixture.h"
#include "editor/BrowseViewController.h"
#include "editor/EditorDocument.h"
#include "editor/PageDefaults.h"
#include "platform/core/MainThread.h"
#include "platform/archive/UserDefaults.h"

namespace montrelle {

class RecordingDocument : public EditorDocument {
public:
    void updateChangeCount(ChangeType change) override { changes.push_back(change); }
    bool hasFile() const override { return file; }
    std::vector<ChangeType> changes;
    bool file = false;
};

// An editor controller woken with a real page canvas in a 1000 x 700
// container, a recording document and user defaults of its own.
class EditorFixture : public ::testing::Test {
protected:
    // Builds the items a project of these records opens with, as the
    // document hands them over once the file is read.
    void restoreRecords(std::vector<NodeViewProperty> records)
    {
        ProjectFile::Contents file = ProjectFile::contents({ std::move(records), CreatingCardProperty {} });
        bvc.setNodeviewFromSaveFile(std::move(file.page->items), file.cutTexts);
    }

    void SetUp() override
    {
        MainThread::markCurrentThreadAsMain();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() / ("montrelle-editor-" + std::to_string(::getpid()) + "-" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        UserDefaults::standard().setStorageFolder((folder / "config").string());
        setLayout(4);
        container->setFrame({ { 0, 0 }, { 1000, 700 } });
        canvas.setFrame({ { 0, 0 }, { 800, 600 } });
        bvc.setOutlets(&canvas, container.get());
        bvc.awakeFromNib();
        bvc.setdoc(&document);
    }
    void TearDown() override
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // The last chosen layout, and the page's own.
    void setLayout(int layout)
    {
        UserDefaults::standard().setInteger(layout, "layout");
        canvas.setLayoutValue(layout);
    }

    std::filesystem::path folder;
    std::shared_ptr<AssetCollectionView> canvasPtr = test::wokenCanvas({ { 0, 0 }, { 800, 600 } }, pagedefaults::layout());
    AssetCollectionView& canvas = *canvasPtr;
    std::shared_ptr<SuperAssetCollectionView> container = std::make_shared<SuperAssetCollectionView>();
    BrowseViewController bvc;
    RecordingDocument document;
};

}
