-- Effect: hollows a model into a shell, keeping a wall of the chosen
-- thickness (in millimetres) around the outside.
name_en = "Hollow"
description_en = "Hollows the model into a shell of the given wall thickness."
name_es = "Vaciar"
description_es = "Vacía el modelo dejando una pared del grosor indicado."
name_fr = "Évider"
description_fr = "Évide le modèle en gardant une paroi de l'épaisseur choisie."

function effect(shape)
  local wall = ui_scalar('Wall thickness (mm)', 2, 0.4, 10)
  local box = bbox(shape)
  local ext = box:extent()
  local c = box:center()
  local s = v((ext.x - 2 * wall) / ext.x, (ext.y - 2 * wall) / ext.y, (ext.z - 2 * wall) / ext.z, 0)
  if s.x <= 0 or s.y <= 0 or s.z <= 0 then
    return shape
  end
  local inner = translate(c) * scale(s) * translate(-c) * shape
  return difference{shape, inner}
end
