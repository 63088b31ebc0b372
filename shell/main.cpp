/*
 * Runs the program body with MenuMain, whose type selects the main window class.
 */
#include "ProgramBody.h"
#include "menu.h"

int main(int argc, char* argv[])
{
    return RunProgram(argc, argv, MenuMain);
}
