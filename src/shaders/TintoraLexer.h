#pragma once
// The shader-language scanner and the parser's error routine, as the parser driver and the
// scanner's tests reach them. Token codes and the token value cell (yylval) are in the
// generated grammar header "TintoraGrammar.hpp".

// The next token of the current input; its value is in yylval.
int yylex();
// The current line (counted from 1 in every input, set by "#line") and lexeme.
extern int yylineno;
extern char* yytext;

// Saves the current input, state and line (at most 20 deep) and opens a copy of text at line 1;
// with resetState the scanner starts in the default state, otherwise in the current one.
void SetupLexer(const char* text, int resetState);
// Closes the current input and returns to the saved one, its state and its line.
void TearDownLexer();
int GetLexerIncludeDepth();

// Reports "Syntax error in <shader>: <lexeme> at line <n>"; the argument is not used.
int yyerror(const char* message);
