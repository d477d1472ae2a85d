#include "output/PageWriter.h"

#include "output/PageRenderer.h"
#include "platform/core/HeapMemory.h"

namespace montrelle {

ErrorOr<void> writePage(AssetCollectionView& canvas, Size outputSize, const std::string& path,
    const OutputFormat& format, ProgressIndicator* progress)
{
    ErrorOr<void> written = {};
    {
        auto page = MONTRELLE_TRY(creatDestImage(canvas, outputSize, progress));
        written = saveImage3(page, path, format);
    }
    HeapMemory::giveBackFreed();
    return written;
}

}
