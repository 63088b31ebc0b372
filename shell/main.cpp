#include "forms/TApplication.h"
#include "menu.h"

int main(int argc, char* argv[])
{
    TApplication runtime(argc, argv);
    try {
        Application->Initialize();
        Application->CreateForm(MenuMain);
        Application->Run();
    } catch (...) {
        // Only the start-up steps themselves can get here: every handler is trapped.
        return TApplication::ReportStartupFailure(std::current_exception());
    }
    return 0;
}
