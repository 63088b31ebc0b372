// A program with the real program body whose main window cannot be built from its stored
// description: the run time's last-resort report and exit code 1.

#include "forms/TApplication.h"
#include "forms/TForm.h"

class TBrokenMain : public TForm {
    Q_OBJECT

public:
    explicit TBrokenMain(QObject* AOwner) : TForm(AOwner) { Load(QStringLiteral(":/probe/broken.form")); }
};

TBrokenMain* BrokenMain = nullptr;

int main(int argc, char* argv[])
{
    TApplication runtime(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(BrokenMain);
        Application->Run();
    } catch (...) {
        return TApplication::ReportStartupFailure(std::current_exception());
    }
    return 0;
}

#include "StartupFailureProbe.moc"
