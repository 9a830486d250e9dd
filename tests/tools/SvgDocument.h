#pragma once
// An SVG file read with a real XML parser (expat): a file that is not well-formed fails the parse, and
// the elements come back with their attributes and text for the tests to look into.

#include <expat.h>

#include <map>
#include <string>
#include <vector>

namespace xtest
{
struct SvgElement
{
    std::string Name;
    std::map<std::string, std::string> Attributes;
    std::string Text;  ///< character data directly inside it
    std::string Title; ///< the text of a title element directly inside it
    int Parent = -1;   ///< index of the enclosing element
};

struct SvgDocument
{
    std::vector<SvgElement> Elements;
    std::string Error; ///< empty when the text parsed

    /// Elements named Name, in document order.
    std::vector<const SvgElement*> All(const std::string& Name) const
    {
        std::vector<const SvgElement*> Found;
        for (const SvgElement& Each : Elements)
        {
            if (Each.Name == Name)
            {
                Found.push_back(&Each);
            }
        }
        return Found;
    }

    /// The text of the title element directly inside element Index, or empty.
    const std::string& TitleOf(std::size_t Index) const { return Elements[Index].Title; }
};

inline SvgDocument ParseSvg(const std::string& Text)
{
    struct State
    {
        SvgDocument Document;
        std::vector<int> Open;
    } Parse;
    XML_Parser Parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(Parser, &Parse);
    XML_SetElementHandler(
        Parser,
        [](void* Data, const XML_Char* Name, const XML_Char** Attributes) {
            auto& S = *static_cast<State*>(Data);
            SvgElement Element;
            Element.Name = Name;
            for (int i = 0; Attributes[i] != nullptr; i += 2)
            {
                Element.Attributes[Attributes[i]] = Attributes[i + 1];
            }
            Element.Parent = S.Open.empty() ? -1 : S.Open.back();
            S.Document.Elements.push_back(std::move(Element));
            S.Open.push_back(static_cast<int>(S.Document.Elements.size()) - 1);
        },
        [](void* Data, const XML_Char*) {
            auto& S = *static_cast<State*>(Data);
            const SvgElement& Closed = S.Document.Elements[static_cast<std::size_t>(S.Open.back())];
            if (Closed.Name == "title" && Closed.Parent >= 0)
            {
                S.Document.Elements[static_cast<std::size_t>(Closed.Parent)].Title = Closed.Text;
            }
            S.Open.pop_back();
        });
    XML_SetCharacterDataHandler(Parser, [](void* Data, const XML_Char* Characters, int Length) {
        auto& S = *static_cast<State*>(Data);
        if (!S.Open.empty())
        {
            S.Document.Elements[static_cast<std::size_t>(S.Open.back())].Text.append(Characters,
                                                                                     static_cast<std::size_t>(Length));
        }
    });
    if (XML_Parse(Parser, Text.data(), static_cast<int>(Text.size()), 1) == XML_STATUS_ERROR)
    {
        Parse.Document.Error = std::string(XML_ErrorString(XML_GetErrorCode(Parser))) + " at line " +
                               std::to_string(XML_GetCurrentLineNumber(Parser));
    }
    XML_ParserFree(Parser);
    return std::move(Parse.Document);
}
} // namespace xtest
