// The real program body (shell/ProgramBody.h) with a main window that cannot be built from
// its stored description: the run time's last-resort report and exit code 1.

#include "forms/TForm.h"
#include "shell/ProgramBody.h"

class TBrokenMain : public TForm {
    Q_OBJECT

public:
    explicit TBrokenMain(QObject* AOwner) : TForm(AOwner) { Load(QStringLiteral(":/probe/broken.form")); }
};

TBrokenMain* BrokenMain = nullptr;

int main(int argc, char* argv[])
{
    return RunProgram(argc, argv, BrokenMain);
}

#include "StartupFailureProbe.moc"
