// The main window: one image view filling the client area, prepared by FormCreate.
#pragma once

#include <string>

#include "platform/framework/forms.h"
#include "platform/imaging/image_view.h"

class TForm1 : public TForm {
public:
    // What the window opens when the command line names no file: a relative name, so it is
    // looked for in the working directory.
    static constexpr const char* StartupPictureFile = "Btn.png";

    TImageView* ImageView1 = nullptr;
    void FormCreate(TObject* Sender);

    // PictureFile is the file FormCreate opens, handed in before the layout is read because
    // FormCreate runs inside the construction.
    explicit TForm1(TComponent* Owner, std::string PictureFile = StartupPictureFile);
    std::string ClassName() const override { return "TForm1"; }
    const std::string& PictureFile() const { return FPictureFile; }

protected:
    const TPublishedNames& Published() const override;

private:
    const std::string FPictureFile;
};

extern TForm1* Form1;
