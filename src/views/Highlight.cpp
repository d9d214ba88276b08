#include "views/Highlight.h"

#include <algorithm>
#include <cwctype>

#include "SciLexer.h"

namespace glint {

namespace {

using K = TTokenKind;

const char kCppWords[] =
    "alignas alignof auto bool break case catch char char8_t char16_t char32_t class const "
    "consteval constexpr constinit const_cast continue co_await co_return co_yield decltype "
    "default delete do double dynamic_cast else enum explicit export extern false float for "
    "friend goto if inline int long mutable namespace new noexcept nullptr operator private "
    "protected public register reinterpret_cast requires return short signed sizeof static "
    "static_assert static_cast struct switch template this thread_local throw true try typedef "
    "typeid typename union unsigned using virtual void volatile wchar_t while override final";
const char kCSharpWords[] =
    "abstract as base bool break byte case catch char checked class const continue decimal "
    "default delegate do double else enum event explicit extern false finally fixed float for "
    "foreach goto if implicit in int interface internal is lock long namespace new null object "
    "operator out override params private protected public readonly ref return sbyte sealed "
    "short sizeof stackalloc static string struct switch this throw true try typeof uint ulong "
    "unchecked unsafe ushort using var virtual void volatile while async await record get set";
const char kJavaWords[] =
    "abstract assert boolean break byte case catch char class const continue default do double "
    "else enum extends final finally float for goto if implements import instanceof int "
    "interface long native new null package private protected public return short static "
    "strictfp super switch synchronized this throw throws transient true false try void "
    "volatile while var record";
const char kJsWords[] =
    "abstract any as async await boolean break case catch class const constructor continue "
    "debugger declare default delete do else enum export extends false finally for from "
    "function get if implements import in instanceof interface let module namespace new null "
    "number of private protected public readonly return set static string super switch this "
    "throw true try type typeof undefined var void while with yield";
const char kGoWords[] =
    "break case chan const continue default defer else fallthrough for func go goto if import "
    "interface map package range return select struct switch type var true false nil iota "
    "bool byte error float32 float64 int int8 int16 int32 int64 rune string uint uint8 uint16 "
    "uint32 uint64 uintptr any";
const char kPythonWords[] =
    "False None True and as assert async await break class continue def del elif else except "
    "finally for from global if import in is lambda nonlocal not or pass raise return try "
    "while with yield match case self";
const char kRustWords[] =
    "as async await break const continue crate dyn else enum extern false fn for if impl in "
    "let loop match mod move mut pub ref return self Self static struct super trait true type "
    "unsafe use where while";
const char kRustTypes[] =
    "bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String Vec "
    "Option Result Box Some None Ok Err";
const char kPascalWords[] =
    "and array as asm begin case class const constructor destructor div do downto else end "
    "except exports file finalization finally for function goto if implementation in "
    "inherited initialization inline interface is label library mod nil not object of or out "
    "packed procedure program property raise record repeat resourcestring set shl shr string "
    "then threadvar to try type unit until uses var while with xor private protected public "
    "published override virtual";
const char kBashWords[] =
    "if then else elif fi case esac for while until do done in function select time return "
    "exit break continue local export readonly declare typeset unset shift source alias echo "
    "printf read cd test set trap eval exec FROM RUN CMD LABEL EXPOSE ENV ADD COPY ENTRYPOINT "
    "VOLUME USER WORKDIR ARG ONBUILD STOPSIGNAL HEALTHCHECK SHELL MAINTAINER AS";
const char kBatchWords[] =
    "rem set if else exist errorlevel for in do break call copy chcp cd chdir choice cls "
    "country ctty date del erase dir echo exit goto loadfix loadhigh mkdir md move path pause "
    "prompt rename ren rmdir rd shift time type ver verify vol com con lpt nul not defined "
    "equ neq lss leq gtr geq setlocal endlocal enabledelayedexpansion pushd popd start";
const char kPowerShellWords[] =
    "begin break catch class continue data default do dynamicparam else elseif end enum exit "
    "filter finally for foreach from function if in param process return switch throw trap "
    "try until using var while";
const char kSqlWords[] =
    "absolute action add all alter and any as asc authorization avg begin between by cascade "
    "case cast check close coalesce collate column commit constraint count create cross "
    "current cursor database declare default delete desc distinct drop else end escape except "
    "exec execute exists fetch foreign from full function grant group having if in index "
    "inner insert intersect into is join key left like limit max min natural not null on "
    "open or order outer primary procedure references replace returns revoke right rollback "
    "schema select set sum table then to top transaction trigger truncate union unique update "
    "use values view when where while with integer int varchar char text date datetime "
    "boolean float double decimal numeric bigint smallint";
const char kLuaWords[] =
    "and break do else elseif end false for function goto if in local nil not or repeat "
    "return then true until while";
const char kPerlWords[] =
    "if elsif else unless while until for foreach last next redo return my our local sub "
    "package use require no do eval print printf die warn open close defined undef bless "
    "ref shift push pop split join keys values exists delete scalar wantarray";
const char kRubyWords[] =
    "__FILE__ __LINE__ BEGIN END alias and begin break case class def defined? do else elsif "
    "end ensure false for if in module next nil not or redo rescue retry return self super "
    "then true undef unless until when while yield require attr_accessor attr_reader puts";
const char kCmakeWords[] =
    "add_custom_command add_custom_target add_definitions add_dependencies add_executable "
    "add_library add_subdirectory add_test cmake_minimum_required configure_file else elseif "
    "enable_testing endforeach endfunction endif endmacro endwhile file find_package "
    "foreach function if include include_directories install list macro message option "
    "project return set set_target_properties string target_compile_definitions "
    "target_compile_options target_include_directories target_link_libraries "
    "target_link_options target_sources unset while";
const char kCssWords[] =
    "color background background-color border margin padding width height display position "
    "top left right bottom font font-family font-size font-weight text-align float clear "
    "overflow z-index opacity flex grid content cursor line-height";

const std::vector<TStyleKind> kCStyles = {
    {SCE_C_COMMENT, K::tkComment},       {SCE_C_COMMENTLINE, K::tkComment},
    {SCE_C_COMMENTDOC, K::tkComment},    {SCE_C_COMMENTLINEDOC, K::tkComment},
    {SCE_C_COMMENTDOCKEYWORD, K::tkComment}, {SCE_C_NUMBER, K::tkNumber},
    {SCE_C_WORD, K::tkKeyword},          {SCE_C_WORD2, K::tkKeyword2},
    {SCE_C_STRING, K::tkString},         {SCE_C_CHARACTER, K::tkString},
    {SCE_C_VERBATIM, K::tkString},       {SCE_C_STRINGRAW, K::tkString},
    {SCE_C_TRIPLEVERBATIM, K::tkString}, {SCE_C_REGEX, K::tkString},
    {SCE_C_STRINGEOL, K::tkError},       {SCE_C_PREPROCESSOR, K::tkPreprocessor},
    {SCE_C_PREPROCESSORCOMMENT, K::tkComment}, {SCE_C_OPERATOR, K::tkOperator},
    {SCE_C_ESCAPESEQUENCE, K::tkString}};

THighlight Cpp(const wchar_t* language, const char* words) {
  return {"cpp", language, words, nullptr, kCStyles};
}

THighlight Python() {
  return {"python", L"Python", kPythonWords, nullptr,
          {{SCE_P_COMMENTLINE, K::tkComment}, {SCE_P_COMMENTBLOCK, K::tkComment},
           {SCE_P_NUMBER, K::tkNumber}, {SCE_P_STRING, K::tkString},
           {SCE_P_CHARACTER, K::tkString}, {SCE_P_TRIPLE, K::tkString},
           {SCE_P_TRIPLEDOUBLE, K::tkString}, {SCE_P_FSTRING, K::tkString},
           {SCE_P_FCHARACTER, K::tkString}, {SCE_P_WORD, K::tkKeyword},
           {SCE_P_CLASSNAME, K::tkKeyword2}, {SCE_P_DEFNAME, K::tkKeyword2},
           {SCE_P_DECORATOR, K::tkPreprocessor}, {SCE_P_OPERATOR, K::tkOperator},
           {SCE_P_STRINGEOL, K::tkError}}};
}

THighlight Shell(const wchar_t* language) {
  return {"bash", language, kBashWords, nullptr,
          {{SCE_SH_COMMENTLINE, K::tkComment}, {SCE_SH_NUMBER, K::tkNumber},
           {SCE_SH_WORD, K::tkKeyword}, {SCE_SH_STRING, K::tkString},
           {SCE_SH_CHARACTER, K::tkString}, {SCE_SH_BACKTICKS, K::tkString},
           {SCE_SH_HERE_Q, K::tkString}, {SCE_SH_OPERATOR, K::tkOperator},
           {SCE_SH_SCALAR, K::tkKeyword2}, {SCE_SH_PARAM, K::tkKeyword2},
           {SCE_SH_ERROR, K::tkError}}};
}

THighlight Markup(const char* lexer, const wchar_t* language) {
  return {lexer, language, nullptr, nullptr,
          {{SCE_H_TAG, K::tkTag}, {SCE_H_TAGUNKNOWN, K::tkTag}, {SCE_H_TAGEND, K::tkTag},
           {SCE_H_ATTRIBUTE, K::tkAttribute}, {SCE_H_ATTRIBUTEUNKNOWN, K::tkAttribute},
           {SCE_H_NUMBER, K::tkNumber}, {SCE_H_DOUBLESTRING, K::tkString},
           {SCE_H_SINGLESTRING, K::tkString}, {SCE_H_COMMENT, K::tkComment},
           {SCE_H_ENTITY, K::tkKeyword2}, {SCE_H_XMLSTART, K::tkPreprocessor},
           {SCE_H_XMLEND, K::tkPreprocessor}, {SCE_H_CDATA, K::tkString},
           {SCE_H_SGML_DEFAULT, K::tkPreprocessor}, {SCE_H_SGML_COMMAND, K::tkPreprocessor},
           {SCE_H_VALUE, K::tkString}}};
}

THighlight Props(const wchar_t* language) {
  return {"props", language, nullptr, nullptr,
          {{SCE_PROPS_COMMENT, K::tkComment}, {SCE_PROPS_SECTION, K::tkHeading},
           {SCE_PROPS_ASSIGNMENT, K::tkOperator}, {SCE_PROPS_DEFVAL, K::tkKeyword2},
           {SCE_PROPS_KEY, K::tkKeyword}}};
}

THighlight Named(const std::string& lexer) {
  if (lexer == "json")
    return {"json", L"JSON", "true false null", nullptr,
            {{SCE_JSON_NUMBER, K::tkNumber}, {SCE_JSON_STRING, K::tkString},
             {SCE_JSON_PROPERTYNAME, K::tkKeyword2}, {SCE_JSON_ESCAPESEQUENCE, K::tkString},
             {SCE_JSON_LINECOMMENT, K::tkComment}, {SCE_JSON_BLOCKCOMMENT, K::tkComment},
             {SCE_JSON_OPERATOR, K::tkOperator}, {SCE_JSON_KEYWORD, K::tkKeyword},
             {SCE_JSON_STRINGEOL, K::tkError}, {SCE_JSON_ERROR, K::tkError}}};
  if (lexer == "yaml")
    return {"yaml", L"YAML", "true false yes no null", nullptr,
            {{SCE_YAML_COMMENT, K::tkComment}, {SCE_YAML_IDENTIFIER, K::tkKeyword2},
             {SCE_YAML_KEYWORD, K::tkKeyword}, {SCE_YAML_NUMBER, K::tkNumber},
             {SCE_YAML_REFERENCE, K::tkPreprocessor}, {SCE_YAML_DOCUMENT, K::tkHeading},
             {SCE_YAML_TEXT, K::tkString}, {SCE_YAML_ERROR, K::tkError},
             {SCE_YAML_OPERATOR, K::tkOperator}}};
  if (lexer == "sql")
    return {"sql", L"SQL", kSqlWords, nullptr,
            {{SCE_SQL_COMMENT, K::tkComment}, {SCE_SQL_COMMENTLINE, K::tkComment},
             {SCE_SQL_COMMENTDOC, K::tkComment}, {SCE_SQL_NUMBER, K::tkNumber},
             {SCE_SQL_WORD, K::tkKeyword}, {SCE_SQL_WORD2, K::tkKeyword2},
             {SCE_SQL_STRING, K::tkString}, {SCE_SQL_CHARACTER, K::tkString},
             {SCE_SQL_QUOTEDIDENTIFIER, K::tkKeyword2}, {SCE_SQL_OPERATOR, K::tkOperator}}};
  if (lexer == "css")
    return {"css", L"CSS", kCssWords, nullptr,
            {{SCE_CSS_TAG, K::tkTag}, {SCE_CSS_CLASS, K::tkKeyword2},
             {SCE_CSS_PSEUDOCLASS, K::tkKeyword2}, {SCE_CSS_OPERATOR, K::tkOperator},
             {SCE_CSS_IDENTIFIER, K::tkKeyword}, {SCE_CSS_UNKNOWN_IDENTIFIER, K::tkAttribute},
             {SCE_CSS_VALUE, K::tkString}, {SCE_CSS_COMMENT, K::tkComment},
             {SCE_CSS_ID, K::tkKeyword2}, {SCE_CSS_IMPORTANT, K::tkError},
             {SCE_CSS_DIRECTIVE, K::tkPreprocessor}, {SCE_CSS_DOUBLESTRING, K::tkString},
             {SCE_CSS_SINGLESTRING, K::tkString}}};
  if (lexer == "markdown")
    return {"markdown", L"Markdown", nullptr, nullptr,
            {{SCE_MARKDOWN_STRONG1, K::tkKeyword}, {SCE_MARKDOWN_STRONG2, K::tkKeyword},
             {SCE_MARKDOWN_EM1, K::tkKeyword2}, {SCE_MARKDOWN_EM2, K::tkKeyword2},
             {SCE_MARKDOWN_HEADER1, K::tkHeading}, {SCE_MARKDOWN_HEADER2, K::tkHeading},
             {SCE_MARKDOWN_HEADER3, K::tkHeading}, {SCE_MARKDOWN_HEADER4, K::tkHeading},
             {SCE_MARKDOWN_HEADER5, K::tkHeading}, {SCE_MARKDOWN_HEADER6, K::tkHeading},
             {SCE_MARKDOWN_ULIST_ITEM, K::tkOperator}, {SCE_MARKDOWN_OLIST_ITEM, K::tkOperator},
             {SCE_MARKDOWN_BLOCKQUOTE, K::tkComment}, {SCE_MARKDOWN_LINK, K::tkTag},
             {SCE_MARKDOWN_CODE, K::tkString}, {SCE_MARKDOWN_CODE2, K::tkString},
             {SCE_MARKDOWN_CODEBK, K::tkString}, {SCE_MARKDOWN_HRULE, K::tkOperator}}};
  if (lexer == "makefile")
    return {"makefile", L"Makefile", nullptr, nullptr,
            {{SCE_MAKE_COMMENT, K::tkComment}, {SCE_MAKE_PREPROCESSOR, K::tkPreprocessor},
             {SCE_MAKE_IDENTIFIER, K::tkKeyword2}, {SCE_MAKE_OPERATOR, K::tkOperator},
             {SCE_MAKE_TARGET, K::tkKeyword}, {SCE_MAKE_IDEOL, K::tkError}}};
  if (lexer == "cmake")
    return {"cmake", L"CMake", kCmakeWords, nullptr,
            {{SCE_CMAKE_COMMENT, K::tkComment}, {SCE_CMAKE_STRINGDQ, K::tkString},
             {SCE_CMAKE_STRINGLQ, K::tkString}, {SCE_CMAKE_STRINGRQ, K::tkString},
             {SCE_CMAKE_COMMANDS, K::tkKeyword}, {SCE_CMAKE_PARAMETERS, K::tkAttribute},
             {SCE_CMAKE_VARIABLE, K::tkKeyword2}, {SCE_CMAKE_WHILEDEF, K::tkKeyword},
             {SCE_CMAKE_FOREACHDEF, K::tkKeyword}, {SCE_CMAKE_IFDEFINEDEF, K::tkKeyword},
             {SCE_CMAKE_MACRODEF, K::tkKeyword}, {SCE_CMAKE_STRINGVAR, K::tkKeyword2},
             {SCE_CMAKE_NUMBER, K::tkNumber}}};
  if (lexer == "diff")
    return {"diff", L"diff", nullptr, nullptr,
            {{SCE_DIFF_COMMENT, K::tkComment}, {SCE_DIFF_COMMAND, K::tkKeyword},
             {SCE_DIFF_HEADER, K::tkHeading}, {SCE_DIFF_POSITION, K::tkPreprocessor},
             {SCE_DIFF_DELETED, K::tkDeleted}, {SCE_DIFF_ADDED, K::tkAdded},
             {SCE_DIFF_CHANGED, K::tkKeyword2}}};
  if (lexer == "lua")
    return {"lua", L"Lua", kLuaWords, nullptr,
            {{SCE_LUA_COMMENT, K::tkComment}, {SCE_LUA_COMMENTLINE, K::tkComment},
             {SCE_LUA_COMMENTDOC, K::tkComment}, {SCE_LUA_NUMBER, K::tkNumber},
             {SCE_LUA_WORD, K::tkKeyword}, {SCE_LUA_STRING, K::tkString},
             {SCE_LUA_CHARACTER, K::tkString}, {SCE_LUA_LITERALSTRING, K::tkString},
             {SCE_LUA_PREPROCESSOR, K::tkPreprocessor}, {SCE_LUA_OPERATOR, K::tkOperator},
             {SCE_LUA_STRINGEOL, K::tkError}, {SCE_LUA_LABEL, K::tkKeyword2}}};
  if (lexer == "perl")
    return {"perl", L"Perl", kPerlWords, nullptr,
            {{SCE_PL_COMMENTLINE, K::tkComment}, {SCE_PL_POD, K::tkComment},
             {SCE_PL_NUMBER, K::tkNumber}, {SCE_PL_WORD, K::tkKeyword},
             {SCE_PL_STRING, K::tkString}, {SCE_PL_CHARACTER, K::tkString},
             {SCE_PL_OPERATOR, K::tkOperator}, {SCE_PL_SCALAR, K::tkKeyword2},
             {SCE_PL_ARRAY, K::tkKeyword2}, {SCE_PL_HASH, K::tkKeyword2},
             {SCE_PL_REGEX, K::tkString}, {SCE_PL_REGSUBST, K::tkString},
             {SCE_PL_STRING_Q, K::tkString}, {SCE_PL_STRING_QQ, K::tkString},
             {SCE_PL_ERROR, K::tkError}}};
  if (lexer == "ruby")
    return {"ruby", L"Ruby", kRubyWords, nullptr,
            {{SCE_RB_COMMENTLINE, K::tkComment}, {SCE_RB_POD, K::tkComment},
             {SCE_RB_NUMBER, K::tkNumber}, {SCE_RB_WORD, K::tkKeyword},
             {SCE_RB_STRING, K::tkString}, {SCE_RB_CHARACTER, K::tkString},
             {SCE_RB_CLASSNAME, K::tkKeyword2}, {SCE_RB_DEFNAME, K::tkKeyword2},
             {SCE_RB_OPERATOR, K::tkOperator}, {SCE_RB_REGEX, K::tkString},
             {SCE_RB_SYMBOL, K::tkKeyword2}, {SCE_RB_INSTANCE_VAR, K::tkAttribute},
             {SCE_RB_ERROR, K::tkError}}};
  if (lexer == "registry")
    return {"registry", L"registry file", nullptr, nullptr,
            {{SCE_REG_COMMENT, K::tkComment}, {SCE_REG_VALUENAME, K::tkKeyword2},
             {SCE_REG_STRING, K::tkString}, {SCE_REG_HEXDIGIT, K::tkNumber},
             {SCE_REG_VALUETYPE, K::tkKeyword}, {SCE_REG_ADDEDKEY, K::tkHeading},
             {SCE_REG_DELETEDKEY, K::tkDeleted}, {SCE_REG_ESCAPED, K::tkString},
             {SCE_REG_KEYPATH_GUID, K::tkPreprocessor}, {SCE_REG_STRING_GUID, K::tkPreprocessor},
             {SCE_REG_OPERATOR, K::tkOperator}}};
  if (lexer == "batch")
    return {"batch", L"batch file", kBatchWords, nullptr,
            {{SCE_BAT_COMMENT, K::tkComment}, {SCE_BAT_WORD, K::tkKeyword},
             {SCE_BAT_LABEL, K::tkHeading}, {SCE_BAT_HIDE, K::tkPreprocessor},
             {SCE_BAT_COMMAND, K::tkKeyword2}, {SCE_BAT_IDENTIFIER, K::tkAttribute},
             {SCE_BAT_OPERATOR, K::tkOperator}}};
  if (lexer == "powershell")
    return {"powershell", L"PowerShell", kPowerShellWords, nullptr,
            {{SCE_POWERSHELL_COMMENT, K::tkComment}, {SCE_POWERSHELL_COMMENTSTREAM, K::tkComment},
             {SCE_POWERSHELL_STRING, K::tkString}, {SCE_POWERSHELL_CHARACTER, K::tkString},
             {SCE_POWERSHELL_HERE_STRING, K::tkString}, {SCE_POWERSHELL_NUMBER, K::tkNumber},
             {SCE_POWERSHELL_VARIABLE, K::tkKeyword2}, {SCE_POWERSHELL_OPERATOR, K::tkOperator},
             {SCE_POWERSHELL_KEYWORD, K::tkKeyword}, {SCE_POWERSHELL_CMDLET, K::tkKeyword2}}};
  if (lexer == "pascal")
    return {"pascal", L"Pascal", kPascalWords, nullptr,
            {{SCE_PAS_COMMENT, K::tkComment}, {SCE_PAS_COMMENT2, K::tkComment},
             {SCE_PAS_COMMENTLINE, K::tkComment}, {SCE_PAS_PREPROCESSOR, K::tkPreprocessor},
             {SCE_PAS_PREPROCESSOR2, K::tkPreprocessor}, {SCE_PAS_NUMBER, K::tkNumber},
             {SCE_PAS_HEXNUMBER, K::tkNumber}, {SCE_PAS_WORD, K::tkKeyword},
             {SCE_PAS_STRING, K::tkString}, {SCE_PAS_CHARACTER, K::tkString},
             {SCE_PAS_OPERATOR, K::tkOperator}, {SCE_PAS_STRINGEOL, K::tkError}}};
  if (lexer == "rust")
    return {"rust", L"Rust", kRustWords, kRustTypes,
            {{SCE_RUST_COMMENTBLOCK, K::tkComment}, {SCE_RUST_COMMENTLINE, K::tkComment},
             {SCE_RUST_COMMENTBLOCKDOC, K::tkComment}, {SCE_RUST_COMMENTLINEDOC, K::tkComment},
             {SCE_RUST_NUMBER, K::tkNumber}, {SCE_RUST_WORD, K::tkKeyword},
             {SCE_RUST_WORD2, K::tkKeyword2}, {SCE_RUST_STRING, K::tkString},
             {SCE_RUST_STRINGR, K::tkString}, {SCE_RUST_CHARACTER, K::tkString},
             {SCE_RUST_OPERATOR, K::tkOperator}, {SCE_RUST_LIFETIME, K::tkAttribute},
             {SCE_RUST_MACRO, K::tkPreprocessor}, {SCE_RUST_LEXERROR, K::tkError}}};
  return {};
}

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

struct TByName {
  const wchar_t* Pattern;  // ".ext" or a whole file name
  THighlight (*Make)();
};

#define HL(expr) [] { return expr; }
const TByName kByName[] = {
    {L".c", HL(Cpp(L"C", kCppWords))},        {L".h", HL(Cpp(L"C/C++", kCppWords))},
    {L".cpp", HL(Cpp(L"C++", kCppWords))},    {L".cxx", HL(Cpp(L"C++", kCppWords))},
    {L".cc", HL(Cpp(L"C++", kCppWords))},     {L".hpp", HL(Cpp(L"C++", kCppWords))},
    {L".hxx", HL(Cpp(L"C++", kCppWords))},    {L".hh", HL(Cpp(L"C++", kCppWords))},
    {L".inl", HL(Cpp(L"C++", kCppWords))},    {L".ino", HL(Cpp(L"C++", kCppWords))},
    {L".cs", HL(Cpp(L"C#", kCSharpWords))},   {L".java", HL(Cpp(L"Java", kJavaWords))},
    {L".kt", HL(Cpp(L"Kotlin", kJavaWords))}, {L".js", HL(Cpp(L"JavaScript", kJsWords))},
    {L".mjs", HL(Cpp(L"JavaScript", kJsWords))}, {L".cjs", HL(Cpp(L"JavaScript", kJsWords))},
    {L".jsx", HL(Cpp(L"JavaScript", kJsWords))}, {L".ts", HL(Cpp(L"TypeScript", kJsWords))},
    {L".tsx", HL(Cpp(L"TypeScript", kJsWords))}, {L".go", HL(Cpp(L"Go", kGoWords))},
    {L".py", HL(Python())},                   {L".pyw", HL(Python())},
    {L".rs", HL(Named("rust"))},              {L".pas", HL(Named("pascal"))},
    {L".pp", HL(Named("pascal"))},            {L".dpr", HL(Named("pascal"))},
    {L".lpr", HL(Named("pascal"))},           {L".inc", HL(Named("pascal"))},
    {L".sh", HL(Shell(L"shell script"))},     {L".bash", HL(Shell(L"shell script"))},
    {L".zsh", HL(Shell(L"shell script"))},    {L".ksh", HL(Shell(L"shell script"))},
    {L".bashrc", HL(Shell(L"shell script"))}, {L".profile", HL(Shell(L"shell script"))},
    {L"dockerfile", HL(Shell(L"Dockerfile"))}, {L".dockerfile", HL(Shell(L"Dockerfile"))},
    {L"containerfile", HL(Shell(L"Dockerfile"))},
    {L".bat", HL(Named("batch"))},            {L".cmd", HL(Named("batch"))},
    {L".ps1", HL(Named("powershell"))},       {L".psm1", HL(Named("powershell"))},
    {L".psd1", HL(Named("powershell"))},      {L".sql", HL(Named("sql"))},
    {L".json", HL(Named("json"))},            {L".jsonc", HL(Named("json"))},
    {L".json5", HL(Named("json"))},           {L".geojson", HL(Named("json"))},
    {L".yaml", HL(Named("yaml"))},            {L".yml", HL(Named("yaml"))},
    {L".toml", HL(Props(L"TOML"))},           {L".ini", HL(Props(L"INI"))},
    {L".cfg", HL(Props(L"INI"))},             {L".conf", HL(Props(L"configuration"))},
    {L".properties", HL(Props(L"properties"))}, {L".editorconfig", HL(Props(L"INI"))},
    {L".gitconfig", HL(Props(L"INI"))},       {L".desktop", HL(Props(L"INI"))},
    {L".inf", HL(Props(L"INI"))},
    {L".xml", HL(Markup("xml", L"XML"))},     {L".svg", HL(Markup("xml", L"SVG"))},
    {L".xaml", HL(Markup("xml", L"XAML"))},   {L".xsd", HL(Markup("xml", L"XML"))},
    {L".xsl", HL(Markup("xml", L"XML"))},     {L".xslt", HL(Markup("xml", L"XML"))},
    {L".csproj", HL(Markup("xml", L"XML"))},  {L".vcxproj", HL(Markup("xml", L"XML"))},
    {L".props", HL(Markup("xml", L"XML"))},   {L".targets", HL(Markup("xml", L"XML"))},
    {L".plist", HL(Markup("xml", L"XML"))},   {L".manifest", HL(Markup("xml", L"XML"))},
    {L".resx", HL(Markup("xml", L"XML"))},    {L".config", HL(Markup("xml", L"XML"))},
    {L".html", HL(Markup("hypertext", L"HTML"))}, {L".htm", HL(Markup("hypertext", L"HTML"))},
    {L".xhtml", HL(Markup("hypertext", L"HTML"))}, {L".css", HL(Named("css"))},
    {L".md", HL(Named("markdown"))},          {L".markdown", HL(Named("markdown"))},
    {L"makefile", HL(Named("makefile"))},     {L"gnumakefile", HL(Named("makefile"))},
    {L".mk", HL(Named("makefile"))},          {L".mak", HL(Named("makefile"))},
    {L"cmakelists.txt", HL(Named("cmake"))},  {L".cmake", HL(Named("cmake"))},
    {L".diff", HL(Named("diff"))},            {L".patch", HL(Named("diff"))},
    {L".lua", HL(Named("lua"))},              {L".pl", HL(Named("perl"))},
    {L".pm", HL(Named("perl"))},              {L".t", HL(Named("perl"))},
    {L".rb", HL(Named("ruby"))},              {L"rakefile", HL(Named("ruby"))},
    {L"gemfile", HL(Named("ruby"))},          {L".gemspec", HL(Named("ruby"))},
    {L".reg", HL(Named("registry"))},
};
#undef HL

THighlight ByFirstLine(std::string_view first) {
  if (first.substr(0, 2) == "#!") {
    const std::string_view line = first.substr(0, first.find('\n'));
    if (line.find("python") != std::string_view::npos) return Python();
    if (line.find("perl") != std::string_view::npos) return Named("perl");
    if (line.find("ruby") != std::string_view::npos) return Named("ruby");
    if (line.find("lua") != std::string_view::npos) return Named("lua");
    if (line.find("node") != std::string_view::npos) return Cpp(L"JavaScript", kJsWords);
    if (line.find("pwsh") != std::string_view::npos) return Named("powershell");
    return Shell(L"shell script");
  }
  std::string head(first.substr(0, 256));
  std::transform(head.begin(), head.end(), head.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  const size_t start = head.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  head.erase(0, start);
  if (head.rfind("<!doctype html", 0) == 0 || head.rfind("<html", 0) == 0)
    return Markup("hypertext", L"HTML");
  if (head.rfind("<?xml", 0) == 0) return Markup("xml", L"XML");
  return {};
}

std::vector<std::wstring>& SkippedExtensions() {
  static std::vector<std::wstring> skipped;
  return skipped;
}

}  // namespace

void SkipColoursFor(const std::wstring& extension) { SkippedExtensions().push_back(Lower(extension)); }

THighlight HighlightFor(const std::wstring& fileName, std::string_view firstLine) {
  const size_t slash = fileName.find_last_of(L"\\/:");
  const std::wstring name = Lower(slash == std::wstring::npos ? fileName : fileName.substr(slash + 1));
  const size_t dot = name.rfind(L'.');
  const std::wstring ext = dot == std::wstring::npos ? std::wstring() : name.substr(dot);
  const std::vector<std::wstring>& skipped = SkippedExtensions();
  if (std::find(skipped.begin(), skipped.end(), ext) != skipped.end()) return {};
  for (const TByName& entry : kByName) {
    const std::wstring_view pattern = entry.Pattern;
    if (pattern[0] == L'.' ? pattern == ext || pattern == name : pattern == name)
      return entry.Make();
  }
  // "Dockerfile.dev", "Makefile.am" and the like.
  if (name.rfind(L"dockerfile", 0) == 0) return Shell(L"Dockerfile");
  if (name.rfind(L"makefile", 0) == 0) return Named("makefile");
  return ByFirstLine(firstLine);
}

}  // namespace glint
