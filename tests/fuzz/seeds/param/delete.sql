delete from "teszt"
where
  ssz = :OLD_ssz AND city IS NOT DISTINCT FROM :OLD_city AND ssz = :old_SSZ
