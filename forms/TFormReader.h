#pragma once

#include <QString>

class TForm;

// Builds a window from its stored description (parsed by FormParser):
//
//   object List: TList                    the window itself (its class must match)
//     Caption = 'List'                    'text' with '' for a quote, #233 for a code
//     Left = 192                          point, + joining parts across lines
//     Font.Name = 'MS Sans Serif'         a setting of a sub-object
//     BorderIcons = [biSystemMenu]        a set
//     OnCreate = FormCreate               a handler of the window, bound by name
//     object Query1: TQuery               a component; nested blocks are its children
//       SQL.Strings = ('SELECT 1')        a list of lines
//       Params = <item Name = 'x' end>    a collection
//       UpdateObject = UpdateSQL1         a reference, resolved after the whole form
//     end
//   end
//
// Order of work: every component is created (class registry) and given BeginLoading()
// and its settings in the order of the form; then references are resolved, the window's
// component members filled by name, the window scaled to the screen, and the loaded
// notifications given: the window first, then each component after its own children.
// An unknown class, setting, handler or component raises EReadError naming the file and
// line; an error of a loaded notification passes on unchanged.
class TFormReader {
public:
    TFormReader(TForm* form, const QString& path);

    void Read();
    // The same from text; fileName names it in messages.
    void ReadText(const QString& text, const QString& fileName);

private:
    TForm* m_form;
    QString m_path;
};
