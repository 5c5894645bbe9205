// The stored-layout reader on arbitrary bytes, read into a form shaped like the main window: any
// stream either builds components or ends in EReadLayoutError, and nothing leaks either way.
#include <cstddef>
#include <cstdint>

#include "platform/framework/exceptions.h"
#include "platform/framework/forms.h"
#include "platform/framework/layout_reader.h"
#include "platform/framework/streams.h"
#include "platform/imaging/image_view.h"

namespace {

class TFuzzForm : public TForm {
public:
    explicit TFuzzForm(TComponent* owner) : TForm(owner) {}
    std::string ClassName() const override { return "TForm1"; }
    TImageView* ImageView1 = nullptr;
    void FormCreate(TObject*) {}

protected:
    const TPublishedNames& Published() const override {
        static const TPublishedNames names = TPublishedNames()
                                                 .Field("ImageView1", &TFuzzForm::ImageView1)
                                                 .Method("FormCreate", &TFuzzForm::FormCreate);
        return names;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    RegisterClass<TImageView>("TImageView");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReadOnlyMemoryStream stream(data, size);
    TFuzzForm form(nullptr);
    try {
        EndLayoutLoading(ReadLayout(stream, form));
    } catch (const EReadLayoutError&) {
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
