// handlers.h - the handlers of every `quelm` subcommand, as the command table
// names them.  Each takes the item array that the dispatcher cast from the
// command words (args[0] is the first argument) and leaves its result in
// args[0]; it returns the result's item type, IT_Nil for a failure whose
// message is in the interpreter result.
//
// The declarations are weak while the engine is being built out: a handler
// that no source file defines yet reads as none, and the dispatcher reports
// its subcommand as not available.
#pragma once

#include "item.h"

#define QUELM_HANDLER __attribute__((weak))

QUELM_HANDLER ItemType OpenCmd_S(Item args[]);  // open V:S
QUELM_HANDLER ItemType SaveCmd_VS(Item args[]);  // save I:VS
QUELM_HANDLER ItemType AppendCmd_VV(Item args[]);  // append V:VV
QUELM_HANDLER ItemType BitRunsCmd_i(Item args[]);  // bitruns C:i
QUELM_HANDLER ItemType BlockedCmd_V(Item args[]);  // blocked V:V
QUELM_HANDLER ItemType CloneCmd_V(Item args[]);  // clone V:V
extern "C" QUELM_HANDLER ItemType CoerceCmd_OS(Item args[]);  // coerce C:OS
QUELM_HANDLER ItemType ColConvCmd_C(Item args[]);  // colconv C:C
QUELM_HANDLER ItemType ColMapCmd_Vn(Item args[]);  // colmap V:Vn
QUELM_HANDLER ItemType ColOmitCmd_Vn(Item args[]);  // colomit V:Vn
QUELM_HANDLER ItemType CompareCmd_VV(Item args[]);  // compare I:VV
QUELM_HANDLER ItemType CompatCmd_VV(Item args[]);  // compat I:VV
QUELM_HANDLER ItemType ConcatCmd_VV(Item args[]);  // concat V:VV
QUELM_HANDLER ItemType CountsCmd_VN(Item args[]);  // counts C:VN
QUELM_HANDLER ItemType CountsColCmd_C(Item args[]);  // countscol C:C
QUELM_HANDLER ItemType CountViewCmd_I(Item args[]);  // countview V:I
QUELM_HANDLER ItemType DataCmd_VX(Item args[]);  // data V:VX
QUELM_HANDLER ItemType DebugCmd_I(Item args[]);  // debug I:I
QUELM_HANDLER ItemType DefCmd_OO(Item args[]);  // def V:OO
QUELM_HANDLER ItemType DeleteCmd_VII(Item args[]);  // delete V:VII
QUELM_HANDLER ItemType DepsCmd_O(Item args[]);  // deps O:O
QUELM_HANDLER ItemType EmitCmd_V(Item args[]);  // emit O:V
QUELM_HANDLER ItemType EmitModsCmd_V(Item args[]);  // emitmods O:V
QUELM_HANDLER ItemType ExceptCmd_VV(Item args[]);  // except V:VV
QUELM_HANDLER ItemType ExceptMapCmd_VV(Item args[]);  // exceptmap C:VV
QUELM_HANDLER ItemType FirstCmd_VI(Item args[]);  // first V:VI
QUELM_HANDLER ItemType GetCmd_VX(Item args[]);  // get U:VX
QUELM_HANDLER ItemType GetColCmd_VN(Item args[]);  // getcol C:VN
QUELM_HANDLER ItemType GetInfoCmd_VVI(Item args[]);  // getinfo C:VVI
QUELM_HANDLER ItemType GroupCmd_VnS(Item args[]);  // group V:VnS
QUELM_HANDLER ItemType GroupedCmd_ViiS(Item args[]);  // grouped V:ViiS
QUELM_HANDLER ItemType HashColCmd_SO(Item args[]);  // hashcol C:SO
QUELM_HANDLER ItemType HashFindCmd_VIViii(Item args[]);  // hashfind I:VIViii
QUELM_HANDLER ItemType HashViewCmd_V(Item args[]);  // hashview C:V
QUELM_HANDLER ItemType IjoinCmd_VV(Item args[]);  // ijoin V:VV
QUELM_HANDLER ItemType InsertCmd_VIV(Item args[]);  // insert V:VIV
QUELM_HANDLER ItemType IntersectCmd_VV(Item args[]);  // intersect V:VV
QUELM_HANDLER ItemType IotaCmd_I(Item args[]);  // iota C:I
QUELM_HANDLER ItemType IsectMapCmd_VV(Item args[]);  // isectmap C:VV
QUELM_HANDLER ItemType JoinCmd_VVS(Item args[]);  // join V:VVS
QUELM_HANDLER ItemType LastCmd_VI(Item args[]);  // last V:VI
QUELM_HANDLER ItemType LoadCmd_O(Item args[]);  // load V:O
QUELM_HANDLER ItemType LoadModsCmd_OV(Item args[]);  // loadmods V:OV
QUELM_HANDLER ItemType LoopCmd_X(Item args[]);  // loop O:X
QUELM_HANDLER ItemType MaxCmd_VN(Item args[]);  // max O:VN
QUELM_HANDLER ItemType MdefCmd_O(Item args[]);  // mdef V:O
QUELM_HANDLER ItemType MdescCmd_S(Item args[]);  // mdesc V:S
QUELM_HANDLER ItemType MetaCmd_V(Item args[]);  // meta V:V
QUELM_HANDLER ItemType MinCmd_VN(Item args[]);  // min O:VN
QUELM_HANDLER ItemType MutInfoCmd_V(Item args[]);  // mutinfo O:V
QUELM_HANDLER ItemType NameColCmd_V(Item args[]);  // namecol V:V
QUELM_HANDLER ItemType NamesCmd_V(Item args[]);  // names C:V
QUELM_HANDLER ItemType OmitMapCmd_iI(Item args[]);  // omitmap C:iI
QUELM_HANDLER ItemType OneColCmd_VN(Item args[]);  // onecol V:VN
QUELM_HANDLER ItemType PairCmd_VV(Item args[]);  // pair V:VV
QUELM_HANDLER ItemType ProductCmd_VV(Item args[]);  // product V:VV
QUELM_HANDLER ItemType RefCmd_OX(Item args[]);  // ref O:OX
QUELM_HANDLER ItemType RefsCmd_O(Item args[]);  // refs I:O
QUELM_HANDLER ItemType RemapCmd_Vi(Item args[]);  // remap V:Vi
QUELM_HANDLER ItemType RemapSubCmd_ViII(Item args[]);  // remapsub V:ViII
QUELM_HANDLER ItemType RenameCmd_VO(Item args[]);  // rename V:VO
QUELM_HANDLER ItemType RepeatCmd_VI(Item args[]);  // repeat V:VI
QUELM_HANDLER ItemType ReplaceCmd_VIIV(Item args[]);  // replace V:VIIV
QUELM_HANDLER ItemType ResizeColCmd_iII(Item args[]);  // resizecol C:iII
QUELM_HANDLER ItemType ReverseCmd_V(Item args[]);  // reverse V:V
QUELM_HANDLER ItemType RowCmpCmd_VIVI(Item args[]);  // rowcmp I:VIVI
QUELM_HANDLER ItemType RowEqCmd_VIVI(Item args[]);  // roweq I:VIVI
QUELM_HANDLER ItemType RowHashCmd_VI(Item args[]);  // rowhash I:VI
QUELM_HANDLER ItemType SetCmd_MIX(Item args[]);  // set V:MIX
QUELM_HANDLER ItemType SizeCmd_V(Item args[]);  // size I:V
QUELM_HANDLER ItemType SliceCmd_VIII(Item args[]);  // slice V:VIII
QUELM_HANDLER ItemType SortCmd_V(Item args[]);  // sort V:V
QUELM_HANDLER ItemType SortMapCmd_V(Item args[]);  // sortmap C:V
QUELM_HANDLER ItemType SpreadCmd_VI(Item args[]);  // spread V:VI
QUELM_HANDLER ItemType StepCmd_VIIII(Item args[]);  // step V:VIIII
extern "C" QUELM_HANDLER ItemType StrLookupCmd_Ss(Item args[]);  // strlookup I:Ss
QUELM_HANDLER ItemType StructDescCmd_V(Item args[]);  // structdesc S:V
QUELM_HANDLER ItemType StructureCmd_V(Item args[]);  // structure S:V
QUELM_HANDLER ItemType SumCmd_VN(Item args[]);  // sum O:VN
QUELM_HANDLER ItemType TagCmd_VS(Item args[]);  // tag V:VS
QUELM_HANDLER ItemType TakeCmd_VI(Item args[]);  // take V:VI
QUELM_HANDLER ItemType ToCmd_OO(Item args[]);  // to O:OO
QUELM_HANDLER ItemType TypeCmd_O(Item args[]);  // type O:O
QUELM_HANDLER ItemType TypesCmd_V(Item args[]);  // types C:V
QUELM_HANDLER ItemType UngroupCmd_VN(Item args[]);  // ungroup V:VN
QUELM_HANDLER ItemType UnionCmd_VV(Item args[]);  // union V:VV
QUELM_HANDLER ItemType UnionMapCmd_VV(Item args[]);  // unionmap C:VV
QUELM_HANDLER ItemType UniqueCmd_V(Item args[]);  // unique V:V
QUELM_HANDLER ItemType UniqueMapCmd_V(Item args[]);  // uniquemap C:V
QUELM_HANDLER ItemType ViewCmd_X(Item args[]);  // view O:X
QUELM_HANDLER ItemType ViewAsColCmd_V(Item args[]);  // viewascol C:V
QUELM_HANDLER ItemType ViewConvCmd_V(Item args[]);  // viewconv V:V
QUELM_HANDLER ItemType WidthCmd_V(Item args[]);  // width I:V
QUELM_HANDLER ItemType WriteCmd_VO(Item args[]);  // write I:VO
