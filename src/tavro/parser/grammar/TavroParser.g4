// Tavro's parser. Rule order fixes the rule indices, alternative order the
// precedence levels and which reading wins an ambiguity; the labels are the
// fields the tree creator reads. Keep all three as they are.
parser grammar TavroParser;

options { tokenVocab = TavroLexer; }

compileUnit: (enumDef | interfaceDef | classDef | extensionDef)* EOF;

typeList: '.'? NAME ('<' typelist '>')? '(' (type (',' type)*)? ')' EOF;

typeEof: type EOF;

enumDef: 'enum' name=NAME '{' values=enumlist '}';

enumlist: enumValue (',' enumValue)*;

enumValue: name=NAME ('=' t_int)?;

classDef
  : 'class' name=NAME ('<' tpl=namelist '>')? (':' bases=namelist)?
    '{' (variable ';' | classfield | function | constructor | tplfunction)* '}'
  ;

interfaceDef: 'interface' name=NAME '{' ifunction* '}';

extensionDef: 'extension' name=NAME '{' (tplfunction | function)* '}';

ifunction: ret=type name=NAME '(' paramlist ')' ';';

variable
  : isStatic='static'? isOutlet='outlet'?
    ( (typedUnowned='unowned' | typedWeak='weak')? type variableinner_type (',' variableinner_type)*
    | (varUnowned='unowned' | varWeak='weak')? 'var' variableinner_var (',' variableinner_var)*
    )
  ;

variableinner_var: NAME '=' exp;

variableinner_type: NAME ('=' exp | '(' explist ')')?;

classfield
  : (isVirtual='virtual' | isOverride='override' | isStatic='static')? type NAME
    ( '=>' arrow=exp ';'
    | '{' 'get' ('=>' getExp=exp ';' | '{' getBlock=block '}' | ';')
          (setter='set' ('{' setBlock=block '}' | ';'))? '}'
      ('=' init=exp ';')?
    )
  ;

setvariable: NAME '=' exp;

function
  : (isVirtual='virtual' | isOverride='override' | isStatic='static')? ret=type name=NAME
    '(' paramlist ')' '{' block '}'
  ;

tplfunction: isStatic='static'? ret=type name=NAME '<' tpl=namelist '>' '(' paramlist ')' '{' block '}';

constructor
  : ( name=NAME '(' paramlist ')' (':' subconstructor (',' subconstructor)*)?
    | '~' dtor=NAME
    | isStatic='static'
    )
    '{' block '}'
  ;

subconstructor: name=NAME '(' args=explist ')';

paramlist: (param (',' param)*)?;

namelist: NAME (',' NAME)*;

typelist: type (',' type)*;

param: isRef='ref'? type NAME;

arrs: '[]';

type: NAME ('<' type (',' type)* '>')? arrs*;

block: stat*;

stat
  : 'return' exp? ';'                                                            # Return
  | variable ';'                                                                 # Vardef
  | functioncallOrIndex (post=operatorUnaryPostStat | assigntoken value=exp)? ';' # Outerfunctioncall
  | 'break' ';'                                                                  # Break
  | 'continue' ';'                                                               # Continue
  | 'do' '{' block '}' 'while' exp ';'                                           # Dowhile
  | 'while' exp '{' block '}'                                                    # While
  | 'if' cond=exp '{' thenBlock=block '}' elseif* ('else' '{' elseBlock=block '}')? # If
  | 'for' NAME 'in' exp '{' block '}'                                            # Foreach
  | 'for' '(' variable? ';' cond=exp? ';' (assign | postOp | functioncallOrIndex)? ')' '{' block '}' # For
  | 'switch' subject=exp '{' caseItem=t_case* default_case? '}'                  # Switch
  ;

assign: functioncallOrIndex assigntoken exp;

postOp: target=functioncallOrIndex operatorUnaryPostStat;

elseif: 'else' 'if' cond=exp '{' body=block '}';

t_case: 'case' t_case_values ':' stat+;

default_case: 'default' ':' stat+;

t_case_values: t_case_value (',' t_case_value)*;

t_case_value
  : t_int
  | t_double
  | interpolated_regular_string
  | ONECHAR_STRING
  | owner=NAME '.' member=NAME
  ;

assigntoken: ('%=' | '<<=' | '>>=' | '&=' | '|=' | '^=' | '+=' | '-=' | '/=' | '*=' | '=');

explist: exp (',' exp)*;

exp
  : 'null'                                                                          # ENull
  | 'false'                                                                         # EFalse
  | 'true'                                                                          # ETrue
  | t_int                                                                           # EInt
  | t_double                                                                        # EDouble
  | functiondef                                                                     # EFuncDef
  | 'new' newType=type '(' explist? ')' ('{' setvariable (',' setvariable)* '}')?   # ENew
  | 'new' className=NAME '{' (variable ';' | function)+ '}'                         # ENewClass
  | functioncallOrIndex                                                             # EFuncCall
  | 'ref' functioncallOrIndex                                                       # ERefFuncCall
  | tableconstructor                                                                # ETable
  | arrayconstructor                                                                # EArray
  | operatorUnary operand=exp                                                       # EUnary
  | operand=exp operatorUnaryPost                                                   # EUnaryPost
  | left=exp 'is' targetType=type (bindName=NAME)?                                  # EIs
  | left=exp 'as' targetType=type (bindName=NAME)?                                  # EAs
  | left=exp op=operatorMulDivMod right=exp                                         # EMulDiv
  | left=exp op=operatorAddSub right=exp                                            # EAddSub
  | left=exp op=operatorShift right=exp                                             # EBitShift
  | left=exp operatorComparison right=exp                                           # EComp
  | left=exp '&' right=exp                                                          # EBitAnd
  | left=exp '^' right=exp                                                          # EBitXor
  | left=exp '|' right=exp                                                          # EBitOr
  | left=exp '&&' right=exp                                                         # EAnd
  | left=exp '||' right=exp                                                         # EOr
  | left=exp '??' right=exp                                                         # EOptional
  | cond=exp '?' whenTrue=exp ':' whenFalse=exp                                     # ETernary
  | left=exp op=operatorRange right=exp                                             # ERange
  ;

functioncallOrIndex
  : functioncallOrIndex '?.' member=NAME                          # EOptChain
  | functioncallOrIndex '(' explist? ')'                          # Fcall
  | functioncallOrIndex '.' member=NAME ('<' typelist '>')?       # IndexNameOrVar
  | functioncallOrIndex '[' exp ']'                               # IndexExp
  | varName=NAME                                                  # Fvar
  | '(' exp ')'                                                   # Fexp
  | REGEX                                                         # ERegex
  | interpolated_regular_string                                   # EInterpolatedString
  | interpolated_verbatim_string                                  # EInterpolatedVString
  | ONECHAR_STRING                                                # EOneChar
  ;

functiondef
  : ('[' capturelist ']')? NAME '=>' exp
  | ('[' capturelist ']')? '(' paramlist ')' '=>' exp
  | ('[' capturelist ']')? ('(' paramlist ')')? '{' block '}'
  ;

capturelist: capture (',' capture)*;

capture: (unownedMark='unowned' | weakMark='weak')? NAME '!'?;

tableconstructor: '[' fieldlist ']' | '[' ':' ']';

arrayconstructor: '[' entrylist ']' | '[]';

entrylist: entry (',' entry)* ','?;

entry: exp;

fieldlist: field (',' field)* ','?;

field: key=exp ':' value=exp;

operatorComparison: '!=' | '==' | '<=' | '>=' | '<' | '>' | '=';

operatorAddSub: '-' | '+';

operatorMulDivMod: '%' | '/' | '*';

operatorShift: '<<' | '>' '>';

operatorUnary: '~' | '-' | '!' | '#' | '...' | '..<' | '..>';

operatorUnaryPostStat: '--' | '++';

operatorUnaryPost: '...' | '..<' | '..>';

operatorRange: '...' | '..<' | '..>';

interpolated_regular_string
  : (INTERPOLATED_REGULAR_WSTRING_START | INTERPOLATED_REGULAR_STRING_START) interpolated_regular_string_part*
    DOUBLE_QUOTE_INSIDE
  ;

interpolated_verbatim_string
  : (INTERPOLATED_VERBATIM_WSTRING_START | INTERPOLATED_VERBATIM_STRING_START) interpolated_verbatim_string_part*
    DOUBLE_QUOTE_INSIDE
  ;

// Each interpolation opens with its own '${', so two in a row stay two parts
// ("${a}${-b}" is not a - b).
interpolated_regular_string_part
  : OPEN_BRACE_INSIDE interpolated_string_expression
  | SIMPLE_NAME
  | '$$'
  | REGULAR_CHAR_INSIDE
  | REGULAR_STRING_INSIDE
  ;

interpolated_verbatim_string_part
  : OPEN_BRACE_INSIDE interpolated_string_expression
  | SIMPLE_NAME
  | '$$'
  | VERBATIM_DOUBLE_QUOTE_INSIDE
  | VERBATIM_INSIDE_STRING
  ;

interpolated_string_expression: exp (',' exp)* ('|' FORMAT_STRING+)?;

t_int: INT | HEX;

t_double: FLOAT | HEX_FLOAT;
