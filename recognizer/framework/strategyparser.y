/* The grammar of strategy files, in text and numeric form. Every form has
   its effect when it is recognised; an effect that fails stops the parse
   with its status. Syntax errors recover at five places: inside a
   procedure's statements, between procedures, between sections, between
   numeric procedures and between numeric entries. */
%require "3.0"
%define api.pure full
%define api.prefix {kwstrat}
%define api.value.type {int32_t}
%parse-param {kwStrategyParse* ctx}
%lex-param {kwStrategyParse* ctx}
%expect 2

%code requires {
#include <cstdint>
struct kwStrategyParse;
}

%code {
#include <cstring>

#include "recognizer/framework/ks.h"
#include "recognizer/framework/strategy.h"
#include "recognizer/framework/strategyparse.h"
#include "recognizer/framework/strategyscanner.h"

/* Both stacks hold 150 entries and never grow. */
#define YYINITDEPTH 150
#define YYMAXDEPTH 150
#define YYSTACK_USE_ALLOCA 0

namespace {

int kwstratlex(int32_t* value, kwStrategyParse* ctx) { return ctx->scanner->Next(value); }

void kwstraterror(kwStrategyParse* ctx, const char* message) {
  if (std::strcmp(message, "memory exhausted") == 0)
    ctx->scanner->Write("Parser stack overflow\n");
  else
    ctx->scanner->ReportError("syntax error");
}

}  // namespace

#define FAIL_WITH(s)      \
  do {                    \
    ctx->status = (s);    \
    YYABORT;              \
  } while (0)
#define CHECK(expr)                        \
  do {                                     \
    Status checked_ = (expr);              \
    if (checked_ != kStatusOk) FAIL_WITH(checked_); \
  } while (0)
}

%token TOK_NUMBER 258 TOK_SCOPE 259 TOK_ACTION 260 TOK_COLOUR 261 TOK_PROCEDURE 262
%token TOK_PARAMETERS 263 TOK_THRESHOLDS 264 TOK_GENERIC 265 TOK_IF_NOT_SOLVED 266
%token TOK_IF_SOLVED 267 TOK_IF_NO_RESULT 268 TOK_IF_HAS_RESULT 269 TOK_UNSOLVED 270
%token TOK_NUMERIC_FORM 271 TOK_NUM_PROCEDURE 272 TOK_NUM_PARAMETER 273 TOK_NUM_THRESHOLD 274
%token TOK_BBO_TYPE 275 TOK_KS_NAME 276 TOK_PARAM_NAME 277 TOK_GENERIC_NAME 278 TOK_IDENT 279

%%

file
  : procedures sections
  | TOK_NUMERIC_FORM num_procedures num_entries
  ;

procedures
  : %empty
  | procedures procedure
  | procedures error
  ;

procedure
  : procedure_head '{' statements '}'
  ;

procedure_head
  : TOK_PROCEDURE TOK_IDENT
      {
        ctx->procedure = NewProcedure($2);
        if (!ctx->procedure) FAIL_WITH(kStatusNoMemory);
      }
  ;

statements
  : %empty
  | statements statement
  | statements error
  ;

statement
  : condition TOK_ACTION target unsolved TOK_SCOPE TOK_BBO_TYPE
      { CHECK(ctx->procedure->AppendNode($1, $2, $3, $4, $5, $6)); }
  | TOK_IF_SOLVED TOK_ACTION TOK_SCOPE TOK_BBO_TYPE TOK_COLOUR
      { CHECK(ctx->procedure->AppendNode(2, $2, $5, 0, $3, $4)); }
  ;

condition
  : %empty            { $$ = 0; }
  | TOK_IF_NOT_SOLVED { $$ = 1; }
  | TOK_IF_NO_RESULT  { $$ = 3; }
  | TOK_IF_HAS_RESULT { $$ = 4; }
  ;

target
  : TOK_KS_NAME
  | TOK_IDENT
  ;

unsolved
  : %empty       { $$ = 0; }
  | TOK_UNSOLVED { $$ = 1; }
  ;

sections
  : %empty
  | sections section
  | sections error
  ;

section
  : parameter_head parameter_assignments '}'
  | TOK_THRESHOLDS '{' threshold_assignments '}'
  | TOK_GENERIC TOK_GENERIC_NAME '{' ks_names '}'
  ;

parameter_head
  : TOK_KS_NAME TOK_PARAMETERS '{' { ctx->ks = $1; }
  ;

parameter_assignments
  : %empty
  | parameter_assignments TOK_PARAM_NAME '=' TOK_NUMBER { CHECK(StoreStrategyParameter(ctx->ks, $2, $4)); }
  ;

threshold_assignments
  : %empty
  | threshold_assignments TOK_BBO_TYPE '=' TOK_NUMBER { CHECK(SetStrategyThreshold($2, $4)); }
  ;

ks_names
  : %empty
  | ks_names TOK_KS_NAME
  ;

num_procedures
  : %empty
  | num_procedures num_procedure
  | num_procedures error
  ;

num_procedure
  : num_procedure_head num_nodes
  ;

num_procedure_head
  : TOK_NUM_PROCEDURE TOK_NUMBER
      {
        if ($2 < 0 || $2 >= kProcedureCount) FAIL_WITH(kStatusWrongObject);
        ctx->procedure = NewProcedure($2);
        if (!ctx->procedure) FAIL_WITH(kStatusNoMemory);
      }
  ;

num_nodes
  : %empty
  | num_nodes '[' TOK_NUMBER TOK_NUMBER TOK_NUMBER TOK_NUMBER TOK_NUMBER TOK_NUMBER ']'
      {
        if (!NumericTargetFits($4, $5)) FAIL_WITH(kStatusWrongObject);
        CHECK(ctx->procedure->AppendNode($3, $4, $5, $6, $7, $8));
      }
  ;

num_entries
  : %empty
  | num_entries num_entry
  | num_entries error
  ;

num_entry
  : TOK_NUM_PARAMETER TOK_NUMBER '[' TOK_NUMBER ']' '=' TOK_NUMBER { CHECK(StoreStrategyParameter($2, $4, $7)); }
  | TOK_NUM_THRESHOLD TOK_NUMBER '=' TOK_NUMBER { CHECK(SetStrategyThreshold($2, $4)); }
  ;

%%

Status RunStrategyParser(kwStrategyParse* ctx) {
  if (!ctx->scanner) return kStatusNoMemory;
  int result = kwstratparse(ctx);
  if (result == 0) return kStatusOk;
  if (ctx->status != kStatusOk) return ctx->status;
  return 1;
}
