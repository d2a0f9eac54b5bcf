// Tavro's lexer. The rule order fixes the token numbers that the parser, the
// base lexer and the editor tools compare against: keep every rule in place.
lexer grammar TavroLexer;

options { superClass = TavroBaseLexer; }

@lexer::preinclude {
#include <vector>

#include "tavro/parser/tavro_base_lexer.h"
}

@lexer::members {
  // Interpolated strings open now; one inside another's interpolation counts again.
  int stringDepth = 0;
  // One entry per open string, innermost last: whether it is verbatim.
  std::vector<bool> verbatimStack;
  // One entry per open '${', innermost last: the braces open in it, its own included.
  std::vector<int> braceDepths;
  bool inVerbatim = false;

 private:
  void OpenString(bool verbatim) {
    ++stringDepth;
    verbatimStack.push_back(verbatim);
    inVerbatim = verbatim;
  }
  void CloseString() {
    --stringDepth;
    if (!verbatimStack.empty()) verbatimStack.pop_back();
    inVerbatim = !verbatimStack.empty() && verbatimStack.back();
  }
  void CountBraceClose() {
    if (braceDepths.empty()) return;
    if (--braceDepths.back() == 0) {
      braceDepths.pop_back();
      setChannel(antlr4::Token::HIDDEN_CHANNEL);
      popMode();
    }
  }
  // After '|' in an interpolation: the first '}', '|' or ')' ahead decides
  // whether a format follows. The end of the input decides nothing.
  void FormatLookAhead() {
    for (ssize_t i = 1;; ++i) {
      const size_t c = _input->LA(i);
      if (c == antlr4::IntStream::EOF || c == U'|' || c == U')') return;
      if (c == U'}') {
        setMode(INTERPOLATION_FORMAT);
        return;
      }
    }
  }

 public:
}

REGEX: '/' RegularExpressionFirstChar RegularExpressionChar* {CanStartRegex()}? '/' [gimsu]?;

T0: '^';
T1: '~';
T2: '%';
T3: ';';
T4: '&';
T5: '|' { if (stringDepth > 0) FormatLookAhead(); };
TAM: '%=';
TASL: '<<=';
TASR: '>>=';
TABA: '&=';
TABO: '|=';
TAP: '^=';
T7: '<<';
T11: '||';
T12: '&&';
T13: '??';
T14: '?';
TQIndex: '?.';
T15: '!=';
T16: '==';
T17: '=>';
T18: '<=';
T19: '>=';
T20: '<';
T21: '>';
T22: '/';
T23: '-';
T24: '--';
T25: '+';
T26: '++';
T27: '*';
T28: '!';
T29: '#';
T30: '+=';
T31: '-=';
T32: '/=';
T33: '*=';
T34: '=';
T35: ':';
T36: ',';
T37: '.';
T38: '[';
T39: ']';
T40: 'try';
T41: 'catch';
T42: 'is';
TAS: 'as';
T43: 'break';
TCONT: 'continue';
T44: 'while';
T45: 'repeat';
T46: 'until';
T47: 'if';
T48: 'else';
T50: 'for';
T51: 'function';
T52: 'null';
T53: 'false';
T54: 'true';
T55: 'in';
T56: 'return';
TENUM: 'enum';
TCLASS: 'class';
TINTERFACE: 'interface';
TOVERRIDE: 'override';
TUNOWNED: 'unowned';
TWEAK: 'weak';
TVIRTUAL: 'virtual';
TEXT: 'extension';
TOUTLET: 'outlet';
TDO: 'do';
TVAR: 'var';
TRANGE: '...';
TRANGEL: '..<';
TRANGER: '..>';
TNEW: 'new';
TSWITCH: 'switch';
TCASE: 'case';
TDEFAULT: 'default';
TGET: 'get';
TSET: 'set';
TREF: 'ref';
TSTATIC: 'static';
TARR: '[]';
EXP_OPEN: '(';
BLOCK_OPEN: '{' { if (stringDepth > 0 && !braceDepths.empty()) ++braceDepths.back(); };
EXP_CLOSE: ')';
BLOCK_CLOSE: '}' { if (stringDepth > 0) CountBraceClose(); };

NAME: [A-Za-z_] [A-Za-z_0-9]*;
INT: Digit+ [Ll]?;
HEX: '0' [Xx] HexDigit+ [Ll]?;
FLOAT: Digit+ '.' Digit+ ExponentPart? 'd'? | Digit+ ExponentPart 'd'?;
HEX_FLOAT
  : '0' [Xx] HexDigit+ '.' HexDigit* HexExponentPart 'd'?
  | '0' [Xx] '.' HexDigit+ HexExponentPart 'd'?
  | '0' [Xx] HexDigit+ HexExponentPart 'd'?
  ;

fragment ExponentPart: [Ee] [+\-]? Digit+;
fragment HexExponentPart: [Pp] [+\-]? Digit+;
fragment EscapeSequence
  : '\\' ["'\\abfnrtvz]
  | '\\' '\r'? '\n'
  | DecimalEscape
  | HexEscape
  | UtfEscape
  ;
fragment DecimalEscape: '\\' Digit | '\\' Digit Digit | '\\' [0-2] Digit Digit;
fragment HexEscape: '\\' 'x' HexDigit HexDigit;
fragment UtfEscape: '\\' 'u' '{' HexDigit+ '}';
fragment Digit: [0-9];
fragment HexDigit: [0-9A-Fa-f];
fragment RegularExpressionFirstChar
  : ~[\r\n\u2028\u2029*/[\\]
  | RegularExpressionBackslashSequence
  | '[' RegularExpressionClassChar* ']'
  ;
fragment RegularExpressionChar
  : ~[\r\n\u2028\u2029/[\\]
  | RegularExpressionBackslashSequence
  | '[' RegularExpressionClassChar* ']'
  ;
fragment RegularExpressionClassChar: ~[\r\n\u2028\u2029\]\\] | RegularExpressionBackslashSequence;
fragment RegularExpressionBackslashSequence: '\\' ~[\r\n\u2028\u2029];

WS: [ \t\n\f\r]+ -> skip;
SHEBANG: '#!' ~[\r\n]* -> channel(HIDDEN);
COMMENT: '/*' .*? '*/' -> channel(HIDDEN);
LINE_COMMENT: '//' ~[\r\n]* -> channel(HIDDEN);

INTERPOLATED_REGULAR_WSTRING_START: 'L"' { OpenString(false); } -> pushMode(INTERPOLATION_STRING);
INTERPOLATED_VERBATIM_WSTRING_START: '@L"' { OpenString(true); } -> pushMode(INTERPOLATION_STRING);
INTERPOLATED_REGULAR_STRING_START: '"' { OpenString(false); } -> pushMode(INTERPOLATION_STRING);
INTERPOLATED_VERBATIM_STRING_START: '@"' { OpenString(true); } -> pushMode(INTERPOLATION_STRING);
ONECHAR_STRING: '\'' (EscapeSequence | ~[\\]) '\'';

mode INTERPOLATION_STRING;

// On the default channel, so the parser can tell two interpolations in a row apart.
OPEN_BRACE_INSIDE: '${' { braceDepths.push_back(1); } -> pushMode(DEFAULT_MODE);
SIMPLE_NAME: '$' [A-Za-z_] [A-Za-z_0-9]*;
DOUBLE_DOLLAR: '$$';
REGULAR_CHAR_INSIDE: { !inVerbatim }? EscapeSequence;
VERBATIM_DOUBLE_QUOTE_INSIDE: { inVerbatim }? '""';
DOUBLE_QUOTE_INSIDE: '"' { CloseString(); } -> popMode;
REGULAR_STRING_INSIDE: { !inVerbatim }? ~["$\\]+;
VERBATIM_INSIDE_STRING: { inVerbatim }? ~["$]+;

mode INTERPOLATION_FORMAT;

DOUBLE_CURLY_CLOSE_INSIDE: '}}' -> type(FORMAT_STRING);
CLOSE_BRACE_INSIDE: '}' { if (!braceDepths.empty()) braceDepths.pop_back(); } -> channel(HIDDEN), popMode;
FORMAT_STRING: ~'}'+;
