// The main window: one image view filling the client area, prepared by FormCreate.
#pragma once

#include <string>

#include "platform/framework/forms.h"
#include "platform/imaging/image_view.h"

class TForm1 : public TForm {
public:
    TImageView* ImageView1 = nullptr;
    void FormCreate(TObject* Sender);

    explicit TForm1(TComponent* Owner);
    std::string ClassName() const override { return "TForm1"; }

protected:
    const TPublishedNames& Published() const override;
};

extern TForm1* Form1;
