SELECT ':a', E'\':b', "c:d", $$ :e $$, $tag$ :f $tag$, x::text, a$b$ -- :g
/* :h /* nested :i */ :j */ FROM t WHERE $1 = :k AND :_l2 = 'it''s:m'
