/*
 * Builds the main window from its stored layout. FormCreate then gives the image view a black
 * background, adds an image layer and opens the chosen picture file through the view's
 * input-output object.
 */
#include "Unit1.h"

#include <utility>

#include "platform/imaging/image_io.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* Owner, std::string PictureFile) : TForm(Owner), FPictureFile(std::move(PictureFile)) {
    BuildFromStoredLayout();
}

const TPublishedNames& TForm1::Published() const {
    // Built once on first use and shared by every instance, binding the layout's names to the
    // field and handler.
    static const TPublishedNames names =
        TPublishedNames().Field("ImageView1", &TForm1::ImageView1).Method("FormCreate", &TForm1::FormCreate);
    return names;
}

void TForm1::FormCreate(TObject* Sender) {
    (void)Sender;
    ImageView1->SetBackground(clBlack);
    ImageView1->ResetCurrentImage();
    ImageView1->AppendLayer(ivlkImage, -1, -1, 0, 0);
    TImageIO* IO = ImageView1->InputOutput();
    IO->OpenPictureFile(FPictureFile, true);
}
